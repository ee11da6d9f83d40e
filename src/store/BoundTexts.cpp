/*
 * Packs texts one after another into blocks and hands out views of them; clear() only goes back to
 * the first block.
 */
#include "store/BoundTexts.h"

#include <QStringEncoder>

#include <algorithm>

namespace store {

namespace {
constexpr size_t kBlockSize = 64 * 1024;
}

void BoundTexts::clear()
{
    m_block = 0;
    m_used = 0;
}

char* BoundTexts::room(size_t bytes)
{
    // A block too full for the request is left behind until the next clear(), with its remaining
    // bytes unused.
    while (m_block < m_blocks.size() && m_blocks[m_block].size - m_used < bytes) {
        ++m_block;
        m_used = 0;
    }
    if (m_block == m_blocks.size()) {
        const size_t size = std::max(kBlockSize, bytes);
        // When the vector grows, the Block entries move but their character arrays do not, so
        // views handed out earlier stay valid.
        m_blocks.push_back({std::make_unique<char[]>(size), size});
        m_used = 0;
    }
    return m_blocks[m_block].data.get() + m_used;
}

std::string_view BoundTexts::add(QStringView text)
{
    // Three bytes of UTF-8 at most for each UTF-16 unit.
    char* out = room(size_t(text.size()) * 3);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = utf8.appendToBuffer(out, text);
    // Only the bytes written are counted: ten ASCII letters ask for 30 and use 10.
    m_used += size_t(end - out);
    return {out, size_t(end - out)};
}

std::string_view BoundTexts::add(std::string_view bytes)
{
    char* out = room(bytes.size());
    std::copy(bytes.begin(), bytes.end(), out);
    m_used += bytes.size();
    return {out, bytes.size()};
}

} // namespace store
