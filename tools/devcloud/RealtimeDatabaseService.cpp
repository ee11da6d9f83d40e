#include "RealtimeDatabaseService.h"

#include "HttpUtil.h"

namespace devcloud {

namespace {
void databaseError(httplib::Response& res, int status, const std::string& message)
{
    http::sendJson(res, status, {{"error", message}});
}
} // namespace

RealtimeDatabaseService::RealtimeDatabaseService(const ServiceContext& context, RealtimeTree& tree)
    : m_context(context), m_tree(tree)
{
}

void RealtimeDatabaseService::addRoutes(Router& router)
{
    // "/rtdb/<path>.json"; "/rtdb/.json" is the root.
    const std::string pattern = std::string(kPrefix) + "/(.*)\\.json";
    router.get(pattern, [this](const auto& req, auto& res) { handle(Method::Get, req, res); });
    // A write's token is checked before its body is read.
    const BodyIntake writes{BodyIntake::kDefaultMaxBytes, [this](const auto& req, auto& res) { return !authorize(req, res); }};
    router.put(pattern, [this](const auto& req, auto& res) { handle(Method::Put, req, res); }, writes);
    router.post(pattern, [this](const auto& req, auto& res) { handle(Method::Post, req, res); }, writes);
    router.setFailureFormat(kPrefix, [](int status) { return nlohmann::json{{"error", "Injected failure (" + std::to_string(status) + ")"}}; });
}

std::optional<std::string> RealtimeDatabaseService::authorize(const httplib::Request& req, httplib::Response& res) const
{
    const auto token = http::field(http::query(req), "auth");
    if (!token || token->empty()) {
        databaseError(res, 401, "Permission denied");
        return std::nullopt;
    }
    const auto verified = m_context.idTokens.verify(*token);
    if (verified.ok()) {
        const std::string uid = verified.claims().value("sub", std::string());
        if (!uid.empty())
            return uid;
    }
    databaseError(res, 401, verified.failure() == jwt::Failure::Expired ? "Auth token is expired" : "Permission denied");
    return std::nullopt;
}

namespace {
bool isLeaderboard(const TreePath& path)
{
    return !path.empty() && path.front() == "leaderboard";
}

// An interval written by its own user: an object whose "user_id" is the writer's uid.
bool isOwnInterval(const nlohmann::json& value, const std::string& uid)
{
    return value.is_object() && value.contains("user_id") && value["user_id"].is_string()
        && value["user_id"].get<std::string>() == uid;
}
} // namespace

void RealtimeDatabaseService::handle(Method method, const httplib::Request& req, httplib::Response& res)
{
    const auto path = RealtimeTree::parsePath(req.matches[1].str());
    if (!path)
        return databaseError(res, 400, "Invalid path: Invalid token in path");

    // The rules the program needs: the leaderboard is read by everyone and
    // written by no client; "intervals" takes new children only, each carrying
    // its writer's uid; nothing else is read or written.
    if (method == Method::Get) {
        if (isLeaderboard(*path))
            return http::sendJson(res, 200, m_tree.read(*path));
        if (authorize(req, res))
            databaseError(res, 401, "Permission denied");
        return;
    }

    const auto uid = authorize(req, res);
    if (!uid)
        return;
    if (http::exceedsJsonDepth(req.body))
        return databaseError(res, 400, "Invalid data; nested too deeply.");
    const auto value = http::parseJson(req.body);
    if (value.is_discarded())
        return databaseError(res, 400, "Invalid data; couldn't parse JSON object, array, or value.");
    if (const auto bad = RealtimeTree::invalidKeyIn(value))
        return databaseError(res, 400, "Invalid data; the key \"" + *bad + "\" is not valid.");

    const bool intervals = !path->empty() && path->front() == "intervals";
    TreePath child = *path;
    if (method == Method::Post && path->size() == 1)
        child.push_back(m_pushIds.next());
    if (!intervals || child.size() != 2 || !isOwnInterval(value, *uid) || !m_tree.create(child, value))
        return databaseError(res, 401, "Permission denied");
    if (method == Method::Put)
        return http::sendJson(res, 200, value);
    http::sendJson(res, 200, {{"name", child.back()}});
}

} // namespace devcloud
