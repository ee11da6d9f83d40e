#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devcloud::http {

using Fields = std::multimap<std::string, std::string>;

// application/x-www-form-urlencoded decoding ("+" is a space).
std::string formDecode(std::string_view text);
// The same encoding: letters, digits and "*-._" kept, space as "+", the rest %XX.
std::string formEncode(std::string_view text);
Fields parseForm(std::string_view body);
// The first value of a field.
std::optional<std::string> field(const Fields& fields, const std::string& name);

// The request's query parameters only (never the body's).
Fields query(const httplib::Request& req);
bool hasFormContentType(const httplib::Request& req);
bool hasJsonContentType(const httplib::Request& req);

// Credentials of an "Authorization: Basic ..." header.
struct BasicCredentials
{
    std::string user;
    std::string password;
};
std::optional<BasicCredentials> basicAuthorization(const httplib::Request& req);
// The token of an "Authorization: Bearer ..." header.
std::optional<std::string> bearerToken(const httplib::Request& req);

// Nesting no request body needs; deeper bodies are refused before anything
// recursive (parsing, checking, storing, writing out) walks them.
inline constexpr int kMaxJsonDepth = 32;
// Values (objects, arrays and scalars alike) in one document, which bounds
// what its parsed form takes: far more than any request but an upload needs.
inline constexpr std::size_t kMaxJsonValues = 10'000;
struct JsonBounds
{
    int maxDepth = kMaxJsonDepth;
    std::size_t maxValues = kMaxJsonValues;
};
// Whether the JSON text nests deeper, or holds more values, than the bounds allow.
bool exceedsJsonBounds(std::string_view text, JsonBounds bounds = {});
// About what the parsed form of a JSON text within the bounds takes in memory
// while it is parsed and held, rather more than less (one and a half to two
// times as much for most texts); 0 for a text beyond the bounds, which is
// refused before it is parsed.
std::size_t parsedJsonBytes(std::string_view text, JsonBounds bounds = {});
// Whether the JSON text nests objects and arrays deeper than `maxDepth`.
bool exceedsJsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth);
// The body as JSON; a discarded value when it is not JSON or exceeds the bounds.
nlohmann::json parseJson(std::string_view body, JsonBounds bounds = {});

// Text that is not UTF-8 goes out with replacement characters, never as an error.
void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

// Appends query parameters to a URL that may already have a query.
std::string withQuery(const std::string& url, const std::vector<std::pair<std::string, std::string>>& params);

} // namespace devcloud::http
