/*
 * Maps a JSON tree onto SQLite rows, one for each scalar. A write flattens its value into pairs of
 * path and text, clears the old rows of the subtree and inserts the new ones in one transaction. A
 * read selects rows by a range of paths, rebuilds nested objects from them and last turns
 * integer-keyed objects into arrays. This rests on two rules: no key holds '/', and no stored path
 * lies below another. write keeps the second but checks no keys, so paths and values have to pass
 * parsePath and invalidKeyIn first.
 */
#include "RealtimeTree.h"

#include <charconv>
#include <stdexcept>

namespace devcloud {

namespace {
// The root joins to an empty string, which read and write test for to treat the whole table as the
// subtree.
std::string join(const TreePath& path)
{
    std::string out;
    for (const auto& segment : path) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

// Rows strictly below `prefix`: "p/" <= path < "p0" ('0' follows '/').
std::pair<std::string, std::string> childRange(const std::string& prefix)
{
    // For "a" the range runs from "a/" to "a0": "a/b" and "a/z/1" fall inside, while the siblings
    // "a-b", "a0" and "ab" stay outside.
    return {prefix + "/", prefix + "0"};
}

// Nulls, empty objects and empty arrays add no leaf, so writing one only clears the path. {"a":
// [5, null]} under "p" gives the single leaf "p/a/0" with the text 5.
void flatten(const nlohmann::json& value, const std::string& path, std::vector<std::pair<std::string, std::string>>& leaves)
{
    const auto childPath = [&](const std::string& key) { return path.empty() ? key : path + "/" + key; };
    if (value.is_null())
        return;
    if (value.is_object()) {
        for (const auto& [key, child] : value.items())
            flatten(child, childPath(key), leaves);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            flatten(value[i], childPath(std::to_string(i)), leaves);
    } else {
        // The dump keeps the quotes of a string, so the text "5" and the number 5 read back as
        // different types.
        leaves.emplace_back(path, value.dump());
    }
}

std::optional<std::size_t> arrayIndex(const std::string& key)
{
    // "01" is refused because restoreArrays looks slots up by std::to_string, which would ask for
    // "1" and lose the member.
    if (key.empty() || (key.size() > 1 && key[0] == '0'))
        return std::nullopt;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
    // An overflowing number sets ec, and trailing characters as in "1a" leave end short of the
    // key's end.
    if (ec != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return index;
}

// Objects keyed by small integers come back as arrays, as in the real
// database: all keys integers and more than half of the slots filled.
void restoreArrays(nlohmann::json& value)
{
    if (!value.is_object())
        return;
    // Children go first, since a key that is no index makes the loop below return early.
    for (auto& [key, child] : value.items())
        restoreArrays(child);
    std::size_t maxIndex = 0;
    for (const auto& [key, child] : value.items()) {
        const auto index = arrayIndex(key);
        if (!index)
            return;
        maxIndex = std::max(maxIndex, *index);
    }
    // Keys 0, 1 and 3 give maxIndex 3 < 6 and become an array with null in slot 2; keys 0 and 4
    // give 4 >= 4 and stay an object. The limit also keeps a lone key such as "1000000" from
    // building a huge array.
    if (value.empty() || maxIndex >= 2 * value.size())
        return;
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i <= maxIndex; ++i) {
        const auto it = value.find(std::to_string(i));
        array.push_back(it == value.end() ? nlohmann::json() : *it);
    }
    value = std::move(array);
}
} // namespace

RealtimeTree::RealtimeTree(Database& database) : m_database(database)
{
    // The primary key's index serves both the exact lookups and the range scans over paths.
    m_database.exec("CREATE TABLE IF NOT EXISTS rtdb_leaves (path TEXT PRIMARY KEY, value TEXT NOT NULL);");
}

namespace {
// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or
// code points above U+10FFFF. A key that is not could never be written out again.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length: the bytes C0 80 decode to 0, below the 0x80 that two bytes
        // must reach, so this overlong form is refused.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
} // namespace

bool RealtimeTree::isValidKey(std::string_view key)
{
    if (key.empty() || key.size() > 768 || !isUtf8(key))
        return false;
    // Testing single bytes is enough, as every byte of a multi-byte UTF-8 character is 0x80 or
    // above.
    for (unsigned char c : key) {
        if (c < 32 || c == 127 || c == '.' || c == '$' || c == '#' || c == '[' || c == ']' || c == '/')
            return false;
    }
    return true;
}

std::optional<TreePath> RealtimeTree::parsePath(std::string_view text)
{
    TreePath path;
    std::size_t start = 0;
    // The last segment ends at text.size(), which puts start one past it and ends the loop.
    // "/a//b/" gives a and b; an empty text gives the empty path, the root.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, end - start);
        if (!segment.empty()) {
            if (!isValidKey(segment))
                return std::nullopt;
            path.emplace_back(segment);
        }
        start = end + 1;
    }
    return path;
}

// Searches depth first. An empty key comes back as an optional holding "", so test whether the
// optional is set, not whether its text is empty.
std::optional<std::string> RealtimeTree::invalidKeyIn(const nlohmann::json& value)
{
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) {
            if (!isValidKey(key))
                return key;
            if (auto bad = invalidKeyIn(child))
                return bad;
        }
    } else if (value.is_array()) {
        for (const auto& child : value) {
            if (auto bad = invalidKeyIn(child))
                return bad;
        }
    }
    return std::nullopt;
}

nlohmann::json RealtimeTree::read(const TreePath& path) const
{
    const std::string prefix = join(path);
    auto lock = m_database.lock();
    if (!prefix.empty()) {
        // A path with a row of its own is a scalar and has nothing below it, so its value is the
        // whole answer.
        Statement leaf(m_database, "SELECT value FROM rtdb_leaves WHERE path = ?");
        leaf.bind(1, prefix);
        if (leaf.step())
            return nlohmann::json::parse(leaf.text(0));
    }
    nlohmann::json result;
    const auto [low, high] = childRange(prefix);
    // The root needs its own query: the range for an empty prefix would be "/" to "0" and miss
    // ordinary paths.
    Statement rows(m_database, prefix.empty() ? "SELECT path, value FROM rtdb_leaves"
                                              : "SELECT path, value FROM rtdb_leaves WHERE path >= ? AND path < ?");
    if (!prefix.empty())
        rows.bind(1, low).bind(2, high);
    while (rows.step()) {
        const std::string relative = prefix.empty() ? rows.text(0) : rows.text(0).substr(low.size());
        nlohmann::json* node = &result;
        std::size_t start = 0;
        while (true) {
            const std::size_t slash = relative.find('/', start);
            const std::string key = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // Nodes start as null and become objects only when a row passes through them, so a
            // path without rows returns null.
            if (!node->is_object())
                *node = nlohmann::json::object();
            node = &(*node)[key];
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        *node = nlohmann::json::parse(rows.text(1));
    }
    restoreArrays(result);
    return result;
}

void RealtimeTree::write(const TreePath& path, const nlohmann::json& value)
{
    // Leaves are stored by path, and a scalar at the root would have none.
    if (path.empty() && !value.is_object() && !value.is_null())
        throw std::invalid_argument("the root of the tree holds an object");
    const std::string prefix = join(path);
    std::vector<std::pair<std::string, std::string>> leaves;
    // Flattening comes before the transaction, so a string that dump cannot encode throws before a
    // row is touched.
    flatten(value, prefix, leaves);

    Transaction transaction(m_database);
    if (prefix.empty()) {
        m_database.exec("DELETE FROM rtdb_leaves");
    } else {
        const auto [low, high] = childRange(prefix);
        Statement remove(m_database, "DELETE FROM rtdb_leaves WHERE path = ? OR (path >= ? AND path < ?)");
        remove.bind(1, prefix).bind(2, low).bind(3, high).run();
    }
    // Deleting must leave scalars higher up alone: with a = 5, writing null to a/b keeps a.
    if (!leaves.empty()) {
        // A scalar on the way down becomes an object holding the new value.
        Statement remove(m_database, "DELETE FROM rtdb_leaves WHERE path = ?");
        std::string ancestor;
        // For a/b/c this removes rows at "a" and "a/b"; the path itself was cleared above.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            ancestor += (i ? "/" : "") + path[i];
            remove.bind(1, ancestor).run();
            remove.reset();
        }
        // A plain INSERT does, since the subtree is empty by now and keys without '/' give each
        // leaf a path of its own.
        Statement insert(m_database, "INSERT INTO rtdb_leaves (path, value) VALUES (?, ?)");
        for (const auto& [leafPath, leafValue] : leaves) {
            insert.bind(1, leafPath).bind(2, leafValue).run();
            insert.reset();
        }
    }
    transaction.commit();
}

bool RealtimeTree::create(const TreePath& path, const nlohmann::json& value)
{
    // Held across the check and the write, so two writers cannot both create.
    auto lock = m_database.lock();
    // read locks again while this lock is held, so the lock must allow nesting. A scalar higher up
    // does not count as taken: with a = 5, creating a/b succeeds and write removes a.
    if (!read(path).is_null())
        return false;
    write(path, value);
    return true;
}

} // namespace devcloud
