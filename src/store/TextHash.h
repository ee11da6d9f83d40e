#pragma once

#include <QStringView>

#include <cstddef>
#include <functional>
#include <string_view>

namespace store {

// A fast hash of a text for the store's own caches, whose keys are the
// program's own texts (no one outside chooses them to collide).
inline size_t textHash(QStringView text)
{
    return std::hash<std::u16string_view>{}(std::u16string_view(text.utf16(), size_t(text.size())));
}

} // namespace store
