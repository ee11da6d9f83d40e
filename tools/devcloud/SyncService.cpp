#include "SyncService.h"

#include "Crypto.h"
#include "HttpUtil.h"
#include "Jwt.h"
#include "SyncSchema.h"

#include <sqlite3.h>

#include <chrono>

namespace devcloud {

namespace {

constexpr std::int64_t kAccessLifetime = 30 * 60;
constexpr std::int64_t kRefreshLifetime = 60 * 24 * 3600;
constexpr int kMaxWaitSeconds = 30;
constexpr int kPageSize = 5000;

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message)
{
    http::sendJson(res, status, {{"error", message}, {"error_code", code}});
}

std::string keyText(const nlohmann::json& key)
{
    return key.is_string() ? key.get<std::string>() : std::string();
}

} // namespace

SyncService::SyncService(const ServiceContext& context) : m_context(context)
{
    auto lock = m_context.database.lock();
    m_context.database.exec(R"(
        CREATE TABLE IF NOT EXISTS sync_sessions (
            token_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, user_id TEXT NOT NULL,
            email TEXT NOT NULL, expires INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS sync_changes (
            version INTEGER PRIMARY KEY AUTOINCREMENT, partition TEXT NOT NULL, class TEXT NOT NULL,
            record_key TEXT NOT NULL, op TEXT NOT NULL, record TEXT, time INTEGER NOT NULL, client TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS sync_changes_partition ON sync_changes (partition, version);
        CREATE INDEX IF NOT EXISTS sync_changes_record ON sync_changes (partition, class, record_key);
        CREATE TABLE IF NOT EXISTS sync_records (
            partition TEXT NOT NULL, class TEXT NOT NULL, record_key TEXT NOT NULL,
            time INTEGER NOT NULL, client TEXT NOT NULL, version INTEGER NOT NULL,
            PRIMARY KEY (partition, class, record_key));
    )");
}

void SyncService::addRoutes(Router& router)
{
    router.post(R"(/api/client/v2\.0/app/([^/]+)/auth/providers/custom-token/login)",
                [this](const httplib::Request& req, httplib::Response& res) { login(req, res, req.matches[1].str()); });
    router.post(R"(/api/client/v2\.0/auth/session)",
                [this](const httplib::Request& req, httplib::Response& res) { refresh(req, res); });
    router.post(R"(/api/sync/v1/app/([^/]+)/changes)",
                [this](const httplib::Request& req, httplib::Response& res) { upload(req, res, req.matches[1].str()); });
    router.get(R"(/api/sync/v1/app/([^/]+)/changes)",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res, req.matches[1].str()); });
    router.setFailureFormat("/api/", [](int status) {
        return nlohmann::json{{"error", "injected failure " + std::to_string(status)}, {"error_code", "InternalServerError"}};
    });
}

void SyncService::shutdown()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

std::optional<std::string> SyncService::admit(const httplib::Request& req, httplib::Response& res,
                                             const std::string& appId)
{
    if (!checkApp(appId, res))
        return std::nullopt;
    const auto session = authorize(req, res);
    if (!session)
        return std::nullopt;
    return partitionFor(*session, req, res);
}

bool SyncService::checkApp(const std::string& appId, httplib::Response& res) const
{
    if (appId == m_context.options.appId)
        return true;
    sendError(res, 404, "AppNotFound", "cannot find app using Client App ID '" + appId + "'");
    return false;
}

void SyncService::login(const httplib::Request& req, httplib::Response& res, const std::string& appId)
{
    if (!checkApp(appId, res))
        return;
    const auto body = http::parseJson(req.body);
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string())
        return sendError(res, 400, "BadRequest", "expected a JSON object with a \"token\"");
    const auto verified = m_context.idTokens.verify(body["token"].get<std::string>());
    if (!verified.ok())
        return sendError(res, 401, "InvalidToken", "token is not valid: " + std::string(jwt::describe(*verified.failure())));
    const auto& claims = verified.claims();
    const std::string userId = claims.value("sub", std::string());
    if (userId.empty())
        return sendError(res, 401, "InvalidToken", "token names no user");
    // The partition is named by the e-mail: only a verified one may claim it,
    // or another account could name someone else's address and read it.
    const bool emailVerified = claims.contains("email_verified") && claims["email_verified"] == true;
    const std::string email = emailVerified && claims.contains("email") && claims["email"].is_string()
        ? claims["email"].get<std::string>() : "";

    const std::string access = crypto::randomToken(32);
    const std::string refreshToken = crypto::randomToken(32);
    const std::int64_t now = jwt::nowSeconds();
    {
        Transaction tx(m_context.database);
        Statement insert(m_context.database,
                         "INSERT INTO sync_sessions (token_hash, kind, user_id, email, expires) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, crypto::sha256Hex(access)).bind(2, "access").bind(3, userId).bind(4, email).bind(5, now + kAccessLifetime).run();
        insert.reset();
        insert.bind(1, crypto::sha256Hex(refreshToken)).bind(2, "refresh").bind(3, userId).bind(4, email).bind(5, now + kRefreshLifetime).run();
        tx.commit();
    }
    http::sendJson(res, 200, {{"user_id", userId}, {"access_token", access}, {"refresh_token", refreshToken}, {"email", email}});
}

void SyncService::refresh(const httplib::Request& req, httplib::Response& res)
{
    const auto token = http::bearerToken(req);
    if (!token)
        return sendError(res, 401, "InvalidSession", "missing refresh token");
    auto lock = m_context.database.lock();
    Statement find(m_context.database, "SELECT user_id, email FROM sync_sessions WHERE token_hash = ? AND kind = 'refresh' AND expires > ?");
    find.bind(1, crypto::sha256Hex(*token)).bind(2, jwt::nowSeconds());
    if (!find.step())
        return sendError(res, 401, "InvalidSession", "invalid session");
    const std::string userId = find.text(0), email = find.text(1);
    const std::string access = crypto::randomToken(32);
    Statement insert(m_context.database,
                     "INSERT INTO sync_sessions (token_hash, kind, user_id, email, expires) VALUES (?, 'access', ?, ?, ?)");
    insert.bind(1, crypto::sha256Hex(access)).bind(2, userId).bind(3, email).bind(4, jwt::nowSeconds() + kAccessLifetime).run();
    http::sendJson(res, 200, {{"access_token", access}});
}

std::optional<SyncService::Session> SyncService::authorize(const httplib::Request& req, httplib::Response& res)
{
    const auto token = http::bearerToken(req);
    if (token) {
        auto lock = m_context.database.lock();
        Statement find(m_context.database,
                       "SELECT user_id, email FROM sync_sessions WHERE token_hash = ? AND kind = 'access' AND expires > ?");
        find.bind(1, crypto::sha256Hex(*token)).bind(2, jwt::nowSeconds());
        if (find.step())
            return Session{find.text(0), find.text(1)};
    }
    sendError(res, 401, "InvalidSession", "invalid session: access token expired or unknown");
    return std::nullopt;
}

std::optional<std::string> SyncService::partitionFor(const Session& session, const httplib::Request& req,
                                                     httplib::Response& res)
{
    const auto query = http::query(req);
    const auto partition = http::field(query, "partition");
    if (!partition) {
        sendError(res, 400, "BadRequest", "missing partition");
        return std::nullopt;
    }
    if (*partition != session.email) {
        sendError(res, 403, "PermissionDenied", "user does not have permission to sync on partition");
        return std::nullopt;
    }
    // The empty partition of one user is never another's.
    return partition->empty() ? "uid:" + session.userId : "email:" + *partition;
}

std::int64_t SyncService::latestVersion(const std::string& partition)
{
    auto lock = m_context.database.lock();
    Statement latest(m_context.database, "SELECT ifnull(max(version), 0) FROM sync_changes WHERE partition = ?");
    latest.bind(1, partition);
    latest.step();
    return latest.integer(0);
}

void SyncService::upload(const httplib::Request& req, httplib::Response& res, const std::string& appId)
{
    const auto partition = admit(req, res, appId);
    if (!partition)
        return;
    const auto body = http::parseJson(req.body);
    if (!body.is_object() || !body.contains("changes") || !body["changes"].is_array())
        return sendError(res, 400, "BadRequest", "expected {\"client\": ..., \"changes\": [...]}");
    const std::string client = body.value("client", std::string());
    for (const auto& change : body["changes"]) {
        const bool valid = change.is_object() && change.contains("class") && change["class"].is_string()
            && change.contains("op") && change["op"].is_string()
            && (change["op"] == "upsert" || change["op"] == "delete")
            && change.contains("key") && (change["key"].is_string() || change["key"].is_null())
            && change.contains("time") && change["time"].is_number_integer()
            && (change["op"] == "delete" || (change.contains("record") && change["record"].is_object()));
        if (!valid)
            return sendError(res, 400, "BadRequest", "malformed change");
        const auto record = change.find("record");
        const nlohmann::json* fields = change["op"] == "upsert" ? &*record : nullptr;
        if (const auto problem = SyncSchema::problemWith(change["class"].get<std::string>(), change["key"], fields))
            return sendError(res, 400, "BadRequest", "refused change of " + change["class"].get<std::string>() + ": " + *problem);
    }

    std::int64_t version = 0;
    {
        Transaction tx(m_context.database);
        for (const auto& change : body["changes"]) {
            const std::string cls = change["class"].get<std::string>();
            const std::string key = keyText(change["key"]);
            const std::int64_t time = change["time"].get<std::int64_t>();
            Statement current(m_context.database,
                              "SELECT time, client FROM sync_records WHERE partition = ? AND class = ? AND record_key = ?");
            current.bind(1, *partition).bind(2, cls).bind(3, key);
            if (current.step()) {
                const std::int64_t heldTime = current.integer(0);
                const std::string heldClient = current.text(1);
                // Last writer wins: an older change than the one held is dropped.
                if (time < heldTime || (time == heldTime && client < heldClient))
                    continue;
            }
            Statement insert(m_context.database,
                             "INSERT INTO sync_changes (partition, class, record_key, op, record, time, client) VALUES (?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, *partition).bind(2, cls).bind(3, key).bind(4, change["op"].get<std::string>());
            if (change["op"] == "upsert")
                insert.bind(5, change["record"].dump());
            else
                insert.bindNull(5);
            insert.bind(6, time).bind(7, client).run();
            const std::int64_t changeVersion = sqlite3_last_insert_rowid(m_context.database.handle());
            // Only a record's latest change is ever sent again.
            Statement older(m_context.database,
                            "DELETE FROM sync_changes WHERE partition = ? AND class = ? AND record_key = ? AND version < ?");
            older.bind(1, *partition).bind(2, cls).bind(3, key).bind(4, changeVersion).run();
            Statement record(m_context.database,
                             "INSERT INTO sync_records (partition, class, record_key, time, client, version) VALUES (?, ?, ?, ?, ?, ?)"
                             " ON CONFLICT (partition, class, record_key) DO UPDATE SET time = excluded.time,"
                             " client = excluded.client, version = excluded.version");
            record.bind(1, *partition).bind(2, cls).bind(3, key).bind(4, time).bind(5, client).bind(6, changeVersion).run();
        }
        tx.commit();
        version = latestVersion(*partition);
    }
    {
        // Taken so that a long poll between its check and its wait cannot miss this.
        std::lock_guard lock(m_waitMutex);
    }
    m_changed.notify_all();
    http::sendJson(res, 200, {{"version", version}});
}

void SyncService::download(const httplib::Request& req, httplib::Response& res, const std::string& appId)
{
    const auto partition = admit(req, res, appId);
    if (!partition)
        return;
    const auto query = http::query(req);
    std::int64_t since = 0;
    int wait = 0;
    try {
        since = std::stoll(http::field(query, "since").value_or("0"));
        wait = std::min(kMaxWaitSeconds, std::max(0, std::stoi(http::field(query, "wait").value_or("0"))));
    } catch (const std::exception&) {
        return sendError(res, 400, "BadRequest", "since and wait must be numbers");
    }

    if (wait > 0 && latestVersion(*partition) <= since) {
        std::unique_lock lock(m_waitMutex);
        m_changed.wait_for(lock, std::chrono::seconds(wait),
                           [&] { return m_stopping || latestVersion(*partition) > since; });
    }

    // Written out directly: the stored records are JSON text already, and a
    // whole partition can be large.
    std::string body;
    std::int64_t version = since;
    {
        auto lock = m_context.database.lock();
        Statement select(m_context.database,
                         "SELECT version, class, record_key, op, record, time FROM sync_changes"
                         " WHERE partition = ? AND version > ? ORDER BY version LIMIT ?");
        select.bind(1, *partition).bind(2, since).bind(3, std::int64_t(kPageSize + 1));
        bool first = true;
        int count = 0;
        std::int64_t last = since;
        bool more = false;
        body += "{\"changes\":[";
        while (select.step()) {
            if (count == kPageSize) {
                more = true;
                break;
            }
            ++count;
            last = select.integer(0);
            if (!first)
                body += ',';
            first = false;
            const std::string key = select.text(2);
            body += "{\"version\":" + std::to_string(select.integer(0));
            body += ",\"class\":" + nlohmann::json(select.text(1)).dump();
            body += ",\"op\":" + nlohmann::json(select.text(3)).dump();
            body += ",\"time\":" + std::to_string(select.integer(5));
            body += ",\"key\":" + (key.empty() ? std::string("null") : nlohmann::json(key).dump());
            if (const auto record = select.optionalText(4))
                body += ",\"record\":" + *record;
            body += '}';
        }
        // A page ends at its last change; the client asks again from there.
        version = more ? last : std::max(since, latestVersion(*partition));
        body += "],\"more\":" + std::string(more ? "true" : "false") + ",\"version\":" + std::to_string(version) + "}";
    }
    res.status = 200;
    // With a charset the server sends the text as it is: compressing megabytes
    // for a peer on the same machine only costs time.
    res.set_content(body, "application/json; charset=utf-8");
}

} // namespace devcloud
