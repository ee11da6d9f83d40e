#pragma once

#include <string>
#include <string_view>

namespace devcloud {

// A square PNG picture of a person's silhouette on a background whose colour
// follows the name, so every name has its own stable picture.
std::string avatarPng(std::string_view name, int size = 96);

} // namespace devcloud
