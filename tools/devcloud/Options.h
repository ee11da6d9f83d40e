#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devcloud {

// The values of resources/settings/hosted-services.json, so the program talks
// to the stand-in without options.
inline constexpr const char* kDefaultProjectId = "quillmere-dev";
inline constexpr const char* kDefaultApiKey = "AIzaSyQuillmereDevCloudLocalKey00000000";
inline constexpr int kDefaultPort = 8765;
// The object-store cloud application of resources/settings/installation.json.
inline constexpr const char* kDefaultAppId = "quillmere-dev";

struct Options
{
    int port = kDefaultPort;
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> seedFile;
    std::string projectId = kDefaultProjectId;
    std::string apiKey = kDefaultApiKey;
    std::string appId = kDefaultAppId;
};

// The command line read into options, or the text to show instead.
struct ParsedCommandLine
{
    std::optional<Options> options;
    std::string message; // usage or error
    bool isError = false;
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usage();

} // namespace devcloud
