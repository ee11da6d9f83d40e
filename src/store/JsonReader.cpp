/*
 * Parses JSON by moving one pointer, m_p, over the caller's text, with m_first as the stack of
 * open objects and arrays. Each read method skips leading white space, checks the bytes of its
 * value and leaves m_p just past it, so reads must follow the order of the text. nextMember and
 * nextElement take the commas and closing brackets; the caller must read or skip each value before
 * asking for the next. Malformed text ends in fail, which throws and reports where m_p stands.
 */
#include "store/JsonReader.h"

#include "store/StoreError.h"

#include <array>
#include <charconv>

namespace store {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes that a string's text holds as they are: printable ASCII but the quote
// and the backslash.
constexpr auto kPlain = [] {
    // Bytes from 0x80 up stay false, so scanString stops at them and has them checked as UTF-8.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

// The lead byte carries the top bits and each later byte six more: 0xE9 gives 0xC3 0xA9.
// Surrogates are not checked here; scanString refuses them first.
void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// Nothing is copied: the text must outlive the reader and the views readString returns into it.
JsonReader::JsonReader(std::string_view text)
    : m_begin(text.data()), m_p(text.data()), m_end(text.data() + text.size())
{
}

// The offset is that of m_p, so a method scanning with a local pointer must store it in m_p first
// if the message is to name the byte it reached.
void JsonReader::fail(const char* what) const
{
    throw StoreError(StoreError::Kind::Sync,
                     QString("Malformed JSON at byte %1: %2").arg(qint64(m_p - m_begin)).arg(QString::fromLatin1(what)));
}

void JsonReader::skipSpaceRun()
{
    const char* p = m_p;
    while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
        ++p;
    m_p = p;
}

// Tells the kind from the first byte alone and consumes only the white space before it: for nul it
// answers Null, and readNull is what fails.
JsonReader::Kind JsonReader::peek()
{
    skipSpace();
    if (m_p == m_end)
        fail("a value is missing");
    switch (*m_p) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
        if (*m_p == '-' || isDigit(*m_p))
            return Kind::Number;
        fail("not a value");
    }
}

void JsonReader::readNull()
{
    skipSpace();
    // The length is tested first, since the view would otherwise reach past the end of the text.
    if (m_end - m_p < 4 || std::string_view(m_p, 4) != "null")
        fail("expected null");
    m_p += 4;
}

bool JsonReader::readBool()
{
    skipSpace();
    if (m_end - m_p >= 4 && std::string_view(m_p, 4) == "true") {
        m_p += 4;
        return true;
    }
    if (m_end - m_p >= 5 && std::string_view(m_p, 5) == "false") {
        m_p += 5;
        return false;
    }
    fail("expected true or false");
}

const char* JsonReader::skipDigits(const char* p, const char* expected)
{
    if (p == m_end || !isDigit(*p)) {
        // Moves m_p up so that the error names the place of the missing digit: in 1.x that is byte
        // 2.
        m_p = p;
        fail(expected);
    }
    while (p < m_end && isDigit(*p))
        ++p;
    return p;
}

// Walks the JSON grammar first and converts afterwards, because from_chars alone would also take
// forms JSON does not allow, such as 1. or inf.
JsonReader::Number JsonReader::readNumber()
{
    skipSpace();
    const char* start = m_p;
    const char* p = m_p;
    const char* end = m_end;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    if (p == end || !isDigit(*p))
        fail("expected a number");
    std::uint64_t magnitude = 0;
    int digits = 0;
    // A leading zero stands alone: in 012 the number ends after the 0, and the 1 is left for
    // nextMember, nextElement or expectEnd to refuse.
    if (*p == '0') {
        ++p;
        digits = 1;
    } else {
        // A long run of digits may wrap the magnitude around; past 18 digits it is not used.
        for (; p < end && isDigit(*p); ++p, ++digits)
            magnitude = magnitude * 10 + std::uint64_t(*p - '0');
    }
    bool whole = true;
    if (p < end && *p == '.') {
        whole = false;
        p = skipDigits(p + 1, "expected a digit after the decimal point");
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        whole = false;
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        p = skipDigits(p, "expected a digit in the exponent");
    }
    m_p = p;
    Number n;
    // 18 digits always fit; longer whole numbers are read as reals.
    if (whole && digits <= 18) {
        n.whole = true;
        n.integer = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
        n.real = double(n.integer);
        return n;
    }
    // Reals are converted from the source characters, sign included, and must end exactly where
    // the grammar did. 1e999 is out of range and fails.
    const auto [last, error] = std::from_chars(start, p, n.real);
    if (last != p || error == std::errc::invalid_argument)
        fail("expected a number");
    if (error == std::errc::result_out_of_range)
        fail("a number out of range");
    return n;
}

// Four bits per digit, high digit first: 00e9 gives 0xE9. m_p moves with each digit, so a failure
// names the bad one.
unsigned JsonReader::hex4()
{
    if (m_end - m_p < 4)
        fail("a short \\u escape");
    unsigned code = 0;
    for (int i = 0; i < 4; ++i, ++m_p) {
        const char c = *m_p;
        code <<= 4;
        if (c >= '0' && c <= '9')
            code |= unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            code |= unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            code |= unsigned(c - 'A' + 10);
        else
            fail("a bad \\u escape");
    }
    return code;
}

// One multi-byte UTF-8 character at m_p: no overlong forms, no surrogates,
// nothing above U+10FFFF.
void JsonReader::scanUtf8()
{
    const auto byte = [&](std::ptrdiff_t i) { return std::uint8_t(m_p[i]); };
    const std::uint8_t lead = byte(0);
    int length = 0;
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass U+10FFFF;
    // both end in the last branch, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would make a
        // surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        fail("text that is not UTF-8");
    }
    if (m_end - m_p < length || byte(1) < low || byte(1) > high)
        fail("text that is not UTF-8");
    for (int i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            fail("text that is not UTF-8");
    }
    m_p += length;
}

// Reads a string from its opening quote; with `out`, its unescaped text is
// written there when it had escapes. Answers whether it had any.
bool JsonReader::scanString(std::string* out)
{
    skipSpace();
    if (m_p == m_end || *m_p != '"')
        fail("expected a string");
    ++m_p;
    // Start of the run not yet copied to `out`. In a\nb the backslash copies a, the escape adds a
    // line feed, start moves to b, and the closing quote copies b.
    const char* start = m_p;
    bool escaped = false;
    for (;;) {
        // The common run of plain ASCII.
        const char* p = m_p;
        while (p < m_end && kPlain[std::uint8_t(*p)])
            ++p;
        m_p = p;
        if (m_p == m_end)
            fail("an unterminated string");
        const auto c = std::uint8_t(*m_p);
        if (c == '"') {
            if (escaped && out)
                out->append(start, m_p);
            ++m_p;
            return escaped;
        }
        // The character is only stepped over here; if the text is being copied, it goes out with
        // the run around it.
        if (c >= 0x80) {
            scanUtf8();
            continue;
        }
        if (c < 0x20)
            fail("a control character in a string");
        // A backslash: from here on the text is copied.
        if (!escaped && out)
            out->clear();
        escaped = true;
        if (out)
            out->append(start, m_p);
        ++m_p;
        if (m_p == m_end)
            fail("an unterminated string");
        const char e = *m_p++;
        switch (e) {
        case '"': if (out) *out += '"'; break;
        case '\\': if (out) *out += '\\'; break;
        case '/': if (out) *out += '/'; break;
        case 'b': if (out) *out += '\b'; break;
        case 'f': if (out) *out += '\f'; break;
        case 'n': if (out) *out += '\n'; break;
        case 'r': if (out) *out += '\r'; break;
        case 't': if (out) *out += '\t'; break;
        case 'u': {
            unsigned code = hex4();
            if (code >= 0xDC00 && code <= 0xDFFF)
                fail("a lone surrogate");
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    fail("a lone surrogate");
                m_p += 2;
                const unsigned low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("a lone surrogate");
                // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out)
                appendUtf8(*out, code);
            break;
        }
        default: fail("a bad escape");
        }
        start = m_p;
    }
}

std::string_view JsonReader::readString(std::string& unescaped)
{
    skipSpace();
    // The white space must be gone by now for this to be the byte after the opening quote. After
    // the scan m_p is past the closing quote, hence the 1 taken off below.
    const char* start = m_p + 1;
    if (scanString(&unescaped))
        return unescaped;
    return std::string_view(start, std::size_t(m_p - 1 - start));
}

void JsonReader::enter()
{
    // Tested before the push: 64 open containers pass and the 65th fails. This also bounds the
    // recursion in skipValue.
    if (int(m_first.size()) >= kMaxDepth)
        fail("nested too deeply");
    m_first.push_back(1);
}

void JsonReader::beginObject()
{
    skipSpace();
    if (m_p == m_end || *m_p != '{')
        fail("expected an object");
    ++m_p;
    enter();
}

// Past the close of the innermost object or array (false), or to where its
// next entry starts (true): the first entry has no comma before it.
bool JsonReader::nextEntry(char close, const char* unterminated, const char* expected)
{
    skipSpace();
    if (m_p == m_end)
        fail(unterminated);
    // The close is tested before the comma, so an empty container ends at once. In [1,] the comma
    // answers true, and reading the element then fails at the bracket.
    if (*m_p == close) {
        ++m_p;
        m_first.pop_back();
        return false;
    }
    if (m_first.back()) {
        m_first.back() = 0;
        return true;
    }
    if (*m_p != ',')
        fail(expected);
    ++m_p;
    return true;
}

// The name may be a view of `unescaped`, so reading the value into the same buffer can overwrite
// it.
bool JsonReader::nextMember(std::string_view& name, std::string& unescaped)
{
    if (!nextEntry('}', "an unterminated object", "expected , or }"))
        return false;
    name = readString(unescaped);
    skipSpace();
    if (m_p == m_end || *m_p != ':')
        fail("expected :");
    ++m_p;
    return true;
}

void JsonReader::beginArray()
{
    skipSpace();
    if (m_p == m_end || *m_p != '[')
        fail("expected an array");
    ++m_p;
    enter();
}

bool JsonReader::nextElement()
{
    return nextEntry(']', "an unterminated array", "expected , or ]");
}

// Skipped values are checked like read ones, containers by recursion down to their close. String
// values pass null, so their text is not built.
void JsonReader::skipValue()
{
    switch (peek()) {
    case Kind::Null: readNull(); break;
    case Kind::Bool: readBool(); break;
    case Kind::Number: readNumber(); break;
    case Kind::String: scanString(nullptr); break;
    case Kind::Array:
        beginArray();
        while (nextElement())
            skipValue();
        break;
    case Kind::Object: {
        beginObject();
        std::string_view name;
        std::string scratch;
        while (nextMember(name, scratch))
            skipValue();
        break;
    }
    }
}

void JsonReader::expectEnd()
{
    // With white space gone m_p must stand at the end: for the text 1 2, the 2 fails here.
    skipSpace();
    if (m_p != m_end)
        fail("text after the value");
}

} // namespace store
