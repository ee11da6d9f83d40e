/*
 * Translates between HTTP text and the values handlers work with: form fields, credentials from
 * the Authorization header, JSON bodies and query strings. Form parsing splits the raw text first
 * and decodes each piece afterwards. JSON passes through a single scanning pass that builds no
 * document. Its counts either refuse a text before the real parser runs or estimate the memory
 * parsing would take. No state is kept between calls.
 */
#include "HttpUtil.h"

#include "Crypto.h"

#include <algorithm>
#include <cctype>

namespace devcloud::http {

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}
} // namespace

// Decodes in one pass and never fails: a '%' without two hex digits after it is kept as it stands.
// "a%20b+c" gives "a b c", while "5%" and "%zz" come back unchanged.
std::string formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
                   && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string formEncode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that the two shifts below index 0 to 15. The byte 0xC3
    // becomes "%C3".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits at '&' and then at the first '=' before decoding, so an encoded "%26" or "%3D" stays part
// of its name or value. "a=1&&b&c=x=y" gives a="1", b="" and c="x=y"; the empty piece is skipped.
// Repeated names are all kept.
Fields parseForm(std::string_view body)
{
    Fields fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                fields.emplace(formDecode(pair), std::string());
            else
                fields.emplace(formDecode(pair.substr(0, eq)), formDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::optional<std::string> field(const Fields& fields, const std::string& name)
{
    const auto it = fields.find(name);
    if (it == fields.end())
        return std::nullopt;
    return it->second;
}

Fields query(const httplib::Request& req)
{
    const auto mark = req.target.find('?');
    if (mark == std::string::npos)
        return {};
    return parseForm(std::string_view(req.target).substr(mark + 1));
}

bool hasFormContentType(const httplib::Request& req)
{
    // Only the start is compared, so parameters such as "; charset=utf-8" may follow. A missing
    // header reads as empty text and does not match.
    return startsWithNoCase(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
}

bool hasJsonContentType(const httplib::Request& req)
{
    return startsWithNoCase(req.get_header_value("Content-Type"), "application/json");
}

std::optional<BasicCredentials> basicAuthorization(const httplib::Request& req)
{
    const std::string header = req.get_header_value("Authorization");
    if (!startsWithNoCase(header, "Basic "))
        return std::nullopt;
    // Standard base64 is the URL-safe alphabet with two characters swapped.
    std::string text = header.substr(6);
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    const auto decoded = crypto::base64UrlDecode(text);
    if (!decoded)
        return std::nullopt;
    // The first colon divides the pair, before either half is decoded: a user name may hold a
    // colon only as "%3A", a password may hold plain ones.
    const auto colon = decoded->find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    // RFC 6749 2.3.1: both parts are form-encoded before they are joined.
    return BasicCredentials{formDecode(decoded->substr(0, colon)), formDecode(decoded->substr(colon + 1))};
}

std::optional<std::string> bearerToken(const httplib::Request& req)
{
    const std::string header = req.get_header_value("Authorization");
    // The scheme and its space are 7 characters, so a header of just that length carries no token.
    if (!startsWithNoCase(header, "Bearer ") || header.size() <= 7)
        return std::nullopt;
    return header.substr(7);
}

namespace {

// What one pass over a JSON text finds, without building anything.
struct JsonShape
{
    bool exceeds = false;
    std::size_t values = 0;      // where one begins (not where an object's key does)
    std::size_t containers = 0;  // objects and arrays
    std::size_t members = 0;     // of objects
    std::size_t strings = 0;     // texts that are values (not keys)
    std::size_t stringBytes = 0; // inside every text, keys too
};

// Counts without validating: malformed text is left for the parser to reject. valueNext says
// whether the next token starts a value, so the many characters of one number count once and
// object keys do not count. {"a":[1,"b"]} gives 4 values, 2 containers, 1 member, 1 text value and
// 4 string bytes, closing quotes included.
JsonShape measure(std::string_view text, JsonBounds bounds)
{
    JsonShape shape;
    std::vector<char> open; // '{' or '[' of each enclosing container
    bool valueNext = true;
    bool inString = false;
    bool escaped = false;
    const auto beginValue = [&] {
        if (valueNext)
            ++shape.values;
        valueNext = false;
        return shape.values > bounds.maxValues;
    };
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            ++shape.stringBytes;
            continue;
        }
        switch (c) {
        case ' ': case '\t': case '\n': case '\r':
            break;
        case '"':
            inString = true;
            // Must come before beginValue, which clears valueNext; afterwards a text value could
            // not be told from a key.
            shape.strings += valueNext;
            if (beginValue())
                return {true};
            break;
        case '{': case '[':
            valueNext = true; // a container counts even where no value was due
            // Tested before the push, so with maxDepth 2 the text "[[1]]" passes and a third open
            // bracket exceeds.
            if (beginValue() || int(open.size()) >= bounds.maxDepth)
                return {true};
            ++shape.containers;
            open.push_back(c);
            valueNext = c == '[';
            break;
        case '}': case ']':
            if (!open.empty())
                open.pop_back();
            valueNext = false;
            break;
        case ':':
            ++shape.members;
            valueNext = true;
            break;
        case ',':
            // After a comma an array expects another value, but an object expects a key, which
            // must not be counted.
            valueNext = !open.empty() && open.back() == '[';
            break;
        default:
            if (beginValue())
                return {true};
        }
    }
    return shape;
}

} // namespace

bool exceedsJsonBounds(std::string_view text, JsonBounds bounds)
{
    return measure(text, bounds).exceeds;
}

// Measured against the parser's own forms: a value's slot in its array (with
// the array's spare room), an array's or object's own block, an object
// member's tree node, a text value's string, and the text itself (twice, for
// the buffer it is read into).
std::size_t parsedJsonBytes(std::string_view text, JsonBounds bounds)
{
    const JsonShape shape = measure(text, bounds);
    if (shape.exceeds)
        return 0;
    // For {"a":[1,"b"]} this is 32*4 + 64*2 + 96*1 + 48*1 + 2*4 = 408 bytes.
    return 32 * shape.values + 64 * shape.containers + 96 * shape.members + 48 * shape.strings
        + 2 * shape.stringBytes;
}

bool exceedsJsonDepth(std::string_view text, int maxDepth)
{
    // No count can exceed the largest size_t, which leaves depth as the sole bound.
    return exceedsJsonBounds(text, {maxDepth, std::numeric_limits<std::size_t>::max()});
}

nlohmann::json parseJson(std::string_view body, JsonBounds bounds)
{
    // The bounds are tested first so that the parser never starts on an oversized text. Its last
    // argument turns exceptions off, so both refusals reach the caller as a discarded value.
    if (exceedsJsonBounds(body, bounds))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(body, nullptr, false);
}

void sendJson(httplib::Response& res, int status, const nlohmann::json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

std::string withQuery(const std::string& url, const std::vector<std::pair<std::string, std::string>>& params)
{
    std::string out = url;
    // "app:/cb" continues with '?', "app:/cb?x=1" with '&'; after the first parameter it is '&' in
    // either case.
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : params) {
        out += separator;
        out += formEncode(name) + "=" + formEncode(value);
        separator = '&';
    }
    return out;
}

} // namespace devcloud::http
