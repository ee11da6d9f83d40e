#include "Options.h"

#include <charconv>

namespace devcloud {

std::string usage()
{
    return "usage: quillmere-devcloud [--port N] --data DIR [--seed FILE] [--project-id ID] [--api-key KEY] [--app-id ID]\n"
           "  --port N          port on 127.0.0.1 (default 8765; 0 picks a free one)\n"
           "  --data DIR        directory of the database and signing keys (created if missing)\n"
           "  --seed FILE       JSON object loaded into the realtime database at start\n"
           "  --project-id ID   project of the hosted authentication service (default quillmere-dev)\n"
           "  --app-id ID       object-store cloud application id (default quillmere-dev)\n"
           "  --api-key KEY     API key the hosted authentication service accepts\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    auto error = [](std::string text) { return ParsedCommandLine{std::nullopt, text + "\n" + usage(), true}; };
    Options options;
    bool hasData = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h")
            return ParsedCommandLine{std::nullopt, usage(), false};
        const bool takesValue = arg == "--port" || arg == "--data" || arg == "--seed" || arg == "--project-id" || arg == "--api-key" || arg == "--app-id";
        if (!takesValue)
            return error("unknown option: " + arg);
        if (i + 1 >= arguments.size())
            return error("missing value for " + arg);
        const std::string& value = arguments[++i];
        if (arg == "--port") {
            int port = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
                return error("invalid port: " + value);
            options.port = port;
        } else if (arg == "--data") {
            if (value.empty())
                return error("the data directory is empty");
            options.dataDir = value;
            hasData = true;
        } else if (arg == "--seed") {
            options.seedFile = value;
        } else if (value.empty()) {
            return error("empty value for " + arg);
        } else if (arg == "--app-id") {
            options.appId = value;
        } else if (arg == "--project-id") {
            options.projectId = value;
        } else {
            options.apiKey = value;
        }
    }
    if (!hasData)
        return error("--data is required");
    return ParsedCommandLine{options, {}, false};
}

} // namespace devcloud
