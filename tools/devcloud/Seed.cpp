/*
 * Loads a JSON file into the tree in two steps. readSeedFile parses and checks the whole file and
 * fills in the base URL, so a bad file throws before applySeed writes anything.
 */
#include "Seed.h"

#include "HttpUtil.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace devcloud {

namespace {
void substituteBaseUrl(nlohmann::json& value, const std::string& baseUrl)
{
    static const std::string placeholder = "{baseUrl}";
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        // The search resumes behind the inserted URL, so a URL that held the placeholder itself
        // could not loop forever.
        for (auto pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + baseUrl.size()))
            text.replace(pos, placeholder.size(), baseUrl);
        value = text;
    } else if (value.is_structured()) {
        // Only values are changed; a placeholder in an object key stays as it is.
        for (auto& child : value)
            substituteBaseUrl(child, baseUrl);
    }
}
} // namespace

nlohmann::json readSeedFile(const std::filesystem::path& file, const std::string& baseUrl)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the seed file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // The tree is written and read back by walking it: no deeper than a write may nest.
    if (http::exceedsJsonDepth(text.str()))
        throw std::runtime_error("the seed file " + file.string() + " nests deeper than "
                                 + std::to_string(http::kMaxJsonDepth) + " levels");
    nlohmann::json seed;
    try {
        seed = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::parse_error& e) {
        throw std::runtime_error("the seed file " + file.string() + " is not valid JSON: " + e.what());
    }
    if (!seed.is_object())
        throw std::runtime_error("the seed file " + file.string() + " must hold a JSON object");
    // RealtimeTree::write checks no keys, so a key holding '/' has to be caught here.
    if (const auto bad = RealtimeTree::invalidKeyIn(seed))
        throw std::runtime_error("the seed file " + file.string() + " holds the invalid key \"" + *bad + "\"");
    substituteBaseUrl(seed, baseUrl);
    return seed;
}

void applySeed(RealtimeTree& tree, const nlohmann::json& seed)
{
    // Each member is a write of its own: names the seed lacks keep their data, and a null member
    // deletes its subtree.
    for (const auto& [key, value] : seed.items())
        tree.write({key}, value);
}

} // namespace devcloud
