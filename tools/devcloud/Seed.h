#pragma once

#include "RealtimeTree.h"

#include <filesystem>
#include <string>

namespace devcloud {

// Reads a seed file: a JSON object whose members are written into the tree,
// each replacing the subtree of its name. "{baseUrl}" inside any text becomes
// the server's base URL, so photo addresses point at this server on any port.
// Throws std::runtime_error with a readable message on a bad file.
nlohmann::json readSeedFile(const std::filesystem::path& file, const std::string& baseUrl);
void applySeed(RealtimeTree& tree, const nlohmann::json& seed);

} // namespace devcloud
