#pragma once

#include <QStringView>

#include <memory>
#include <string_view>
#include <vector>

namespace store {

// UTF-8 copies of the texts bound to one statement, kept until it has run.
// The blocks stay for the next statement, so a long write converts its texts
// without allocating for each of them.
class BoundTexts
{
public:
    // Forgets the texts handed out; their memory is used again.
    void clear();
    // The text as UTF-8, valid until the next clear().
    std::string_view add(QStringView text);
    std::string_view add(std::string_view bytes);

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        size_t size = 0;
    };
    char* room(size_t bytes);

    std::vector<Block> m_blocks;
    size_t m_block = 0; // the block being filled
    size_t m_used = 0;  // bytes used of it
};

} // namespace store
