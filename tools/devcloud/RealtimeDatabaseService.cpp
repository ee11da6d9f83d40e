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
    router.put(pattern, [this](const auto& req, auto& res) { handle(Method::Put, req, res); });
    router.post(pattern, [this](const auto& req, auto& res) { handle(Method::Post, req, res); });
    router.setFailureFormat(kPrefix, [](int status) { return nlohmann::json{{"error", "Injected failure (" + std::to_string(status) + ")"}}; });
}

bool RealtimeDatabaseService::authorize(const httplib::Request& req, httplib::Response& res) const
{
    const auto token = http::field(http::query(req), "auth");
    if (!token || token->empty()) {
        databaseError(res, 401, "Permission denied");
        return false;
    }
    const auto verified = m_context.idTokens.verify(*token);
    if (verified.ok())
        return true;
    databaseError(res, 401, verified.failure() == jwt::Failure::Expired ? "Auth token is expired" : "Permission denied");
    return false;
}

void RealtimeDatabaseService::handle(Method method, const httplib::Request& req, httplib::Response& res)
{
    const auto path = RealtimeTree::parsePath(req.matches[1].str());
    if (!path)
        return databaseError(res, 400, "Invalid path: Invalid token in path");

    if (method == Method::Get) {
        // The leaderboard is public; everything else needs a signed-in user.
        const bool open = !path->empty() && path->front() == "leaderboard";
        if (!open && !authorize(req, res))
            return;
        return http::sendJson(res, 200, m_tree.read(*path));
    }

    if (!authorize(req, res))
        return;
    const auto value = nlohmann::json::parse(req.body, nullptr, false);
    if (value.is_discarded())
        return databaseError(res, 400, "Invalid data; couldn't parse JSON object, array, or value.");
    if (const auto bad = RealtimeTree::invalidKeyIn(value))
        return databaseError(res, 400, "Invalid data; the key \"" + *bad + "\" is not valid.");

    if (method == Method::Put) {
        if (path->empty() && !value.is_object() && !value.is_null())
            return databaseError(res, 400, "Invalid data; the root takes only an object.");
        m_tree.write(*path, value);
        return http::sendJson(res, 200, value);
    }
    TreePath child = *path;
    child.push_back(m_pushIds.next());
    m_tree.write(child, value);
    http::sendJson(res, 200, {{"name", child.back()}});
}

} // namespace devcloud
