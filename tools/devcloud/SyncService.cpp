/*
 * Serves the sync protocol over HTTP: a login trades an identity token for session tokens, uploads
 * merge changes into stored records, and downloads page through what changed after a version.
 * Uploads and downloads both pass through admit, which settles the app, the session and the
 * partition, and then through inStep, which turns away a client whose known version is no longer
 * held. An upload commits before it wakes the long polls waiting on m_changed. Two locks are
 * involved: a long poll takes m_waitMutex first and the database lock inside it, so code that
 * holds the database must not wait for m_waitMutex.
 */
#include "SyncService.h"

#include "Crypto.h"
#include "HttpUtil.h"
#include "Jwt.h"
#include "RecordMerge.h"
#include "SyncSchema.h"

#include <sqlite3.h>
#include <libdeflate.h>

#include <chrono>
#include <memory>
#include <unordered_map>

namespace devcloud {

namespace {

// Lifetimes are in seconds: 30 minutes for an access token and 60 days for a refresh token.
// Refreshing does not extend the second, so a client has to log in again once it runs out.
constexpr std::int64_t kAccessLifetime = 30 * 60;
constexpr std::int64_t kRefreshLifetime = 60 * 24 * 3600;
constexpr int kMaxWaitSeconds = 30;
// The most changes one download answer carries; a client with more to fetch sees "more" set to
// true and asks again from the returned version.
constexpr int kPageSize = 5000;
// What one upload may carry: twice what a client sends at most.
constexpr std::size_t kMaxUploadBytes = 8 * 1024 * 1024;
// Together with kMaxValuesPerChange this also bounds the JSON parser: 10000 changes of 100 values
// allow 1,000,000 values in one body.
constexpr std::size_t kMaxUploadChanges = 10000;
// Values a change may hold: its own members, the record's fields and the list
// of field names (a few dozen for the widest class).
constexpr std::size_t kMaxValuesPerChange = 100;

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message)
{
    http::sendJson(res, status, {{"error", message}, {"error_code", code}});
}

std::string keyText(const nlohmann::json& key)
{
    // A null key is stored as an empty text, because record_key may not be null; download turns
    // the empty text back into null. Keyless changes of one class thus share a single record per
    // partition.
    return key.is_string() ? key.get<std::string>() : std::string();
}

// A page gzip-compressed at the fastest level: pages are large and mostly
// repeated text, and compressing must cost less than sending.
std::optional<std::string> gzip(const std::string& text)
{
    // Freed on every way out. When nothing is returned, the caller sends the page uncompressed.
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor)
        return std::nullopt;
    // Sized for the worst case, so the output always has room; resize then cuts it to the bytes
    // actually written.
    std::string out(libdeflate_gzip_compress_bound(compressor.get(), text.size()), '\0');
    const std::size_t size = libdeflate_gzip_compress(compressor.get(), text.data(), text.size(), out.data(), out.size());
    if (size == 0)
        return std::nullopt;
    out.resize(size);
    return out;
}

// Appends text as a JSON string. Stored texts are UTF-8 (they came through the
// JSON parser): only quotes, backslashes and control characters need escapes.
void appendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. Plain stretches are appended in one piece: for a"b the
    // loop copies a, adds the escaped quote and sets run to 2, and the append after the loop
    // copies b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because the bytes of a multi-byte UTF-8 character would be negative as signed
        // chars and look like control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(text, run, std::string_view::npos);
    out += '"';
}

// The record as the service holds it, from its latest change (a row of
// op, record, fields, time, client, stamps); its values only when asked for
// (a deletion needs none).
RecordState heldRecord(const Statement& row, bool withValues)
{
    RecordState held;
    // Time and client of the row stamp each field that has no stamp of its own. The column numbers
    // here follow the order of the select in upload, so the two must change together.
    held.base = {row.integer(3), row.text(4)};
    if (row.view(0) == "delete") {
        held.kind = RecordState::Kind::Deleted;
        return held;
    }
    held.kind = RecordState::Kind::Live;
    if (!withValues)
        return held;
    const auto record = nlohmann::json::parse(row.view(1));
    // A row without field names is an older one, whose record is already a complete object.
    if (row.isNull(2)) {
        held.values = record;
    } else {
        const auto names = nlohmann::json::parse(row.view(2));
        // Names and values are paired by position: names ["a","b"] with values [1,null] give only
        // a = 1. Nulls are dropped, as a null field counts as absent, and the shorter list sets
        // the end.
        for (std::size_t i = 0; i < names.size() && i < record.size(); ++i) {
            if (!record[i].is_null())
                held.values[names[i].get<std::string>()] = record[i];
        }
    }
    if (!row.isNull(5)) {
        // Stored as an object of pairs, each field name leading to [time, client], in the form
        // that upload writes.
        const auto stamps = nlohmann::json::parse(row.view(5));
        for (const auto& [name, stamp] : stamps.items())
            held.stamps[name] = {stamp.at(0).get<std::int64_t>(), stamp.at(1).get<std::string>()};
    }
    return held;
}

// The whole upload is refused for one change, which the answer names (its
// index in the upload, its class and key, the field at fault and why), so that
// the client can set it aside and send the rest.
void refuseChange(httplib::Response& res, std::size_t index, const nlohmann::json& change,
                  const SyncSchema::Problem& problem)
{
    // Only a class or key that is a text or null is echoed; one of another type is left out, as is
    // either when the change is not an object.
    nlohmann::json named{{"index", index}, {"reason", problem.reason}};
    if (change.is_object()) {
        for (const char* member : {"class", "key"}) {
            if (const auto value = change.find(member); value != change.end() && (value->is_string() || value->is_null()))
                named[member] = *value;
        }
    }
    if (!problem.field.empty())
        named["field"] = problem.field;
    const std::string field = problem.field.empty() ? std::string() : ", field '" + problem.field + "'";
    http::sendJson(res, 400,
                   {{"error", "refused change " + std::to_string(index) + field + ": " + problem.reason},
                    {"error_code", "BadRequest"},
                    {"change", named}});
}

bool acceptsGzip(const httplib::Request& req)
{
    return req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

} // namespace

// Brings the tables up to date at each start. The steps can be repeated: existing tables and
// indexes are left alone, and a column is added only where it is missing.
SyncService::SyncService(const ServiceContext& context) : m_context(context)
{
    auto lock = m_context.database.lock();
    // AUTOINCREMENT keeps a version from being used twice, even after its row is deleted, which
    // upload does all the time. Versions form one sequence over all partitions, so those of a
    // single partition can have gaps.
    m_context.database.exec(R"(
        CREATE TABLE IF NOT EXISTS sync_sessions (
            token_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, user_id TEXT NOT NULL,
            email TEXT NOT NULL, expires INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS sync_changes (
            version INTEGER PRIMARY KEY AUTOINCREMENT, partition TEXT NOT NULL, class TEXT NOT NULL,
            record_key TEXT NOT NULL, op TEXT NOT NULL, record TEXT, time INTEGER NOT NULL, client TEXT NOT NULL);
        CREATE INDEX IF NOT EXISTS sync_changes_partition ON sync_changes (partition, version);
        CREATE INDEX IF NOT EXISTS sync_changes_record ON sync_changes (partition, class, record_key);
    )");
    // A record's latest change holds the record as the service keeps it. It is
    // kept compact: its field names (shared by most records of a class) apart
    // from its values; older rows hold the record as an object. `time` and
    // `client` stamp every field but those that `stamps` names (older rows name none).
    for (const char* column : {"fields", "stamps"}) {
        // SQLite cannot add a column "if not exists", so its presence is looked up first. Rows
        // written before then hold null in it, which heldRecord and download both handle.
        Statement columns(m_context.database, "SELECT count(*) FROM pragma_table_info('sync_changes') WHERE name = ?");
        columns.bind(1, column).step();
        if (columns.integer(0) == 0)
            m_context.database.exec("ALTER TABLE sync_changes ADD COLUMN " + std::string(column) + " TEXT");
    }
    // Created last, because its constructor reads sync_changes. The database lock is still held
    // here and that constructor takes it again, so a thread must be able to lock it twice.
    m_history.emplace(m_context.database);
}

void SyncService::addRoutes(Router& router)
{
    router.post(R"(/api/client/v2\.0/app/([^/]+)/auth/providers/custom-token/login)",
                [this](const httplib::Request& req, httplib::Response& res) { login(req, res, req.matches[1].str()); });
    // A refresh is all head: its token is checked before any body is read.
    router.post(R"(/api/client/v2\.0/auth/session)",
                [this](const httplib::Request& req, httplib::Response& res) { refresh(req, res); },
                {BodyIntake::kDefaultMaxBytes, [this](const httplib::Request& req, httplib::Response& res) {
                     // True means the request was refused and already answered. The session found
                     // here is not kept: refresh looks it up again once it runs.
                     return !refreshSession(req, res);
                 }});
    // Who sends an upload is known from its head: a stranger is refused before the body is read.
    router.post(R"(/api/sync/v1/app/([^/]+)/changes)",
                [this](const httplib::Request& req, httplib::Response& res) { upload(req, res, req.matches[1].str()); },
                {kMaxUploadBytes, [this](const httplib::Request& req, httplib::Response& res) {
                     // The same check runs again inside upload, which needs the partition and must
                     // not rely on a session that expired while the body arrived.
                     return !admit(req, res, req.matches[1].str());
                 }});
    router.get(R"(/api/sync/v1/app/([^/]+)/changes)",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res, req.matches[1].str()); });
    // Gives injected failures the same two members as sendError, so clients can read them like
    // real ones.
    router.setFailureFormat("/api/", [](int status) {
        return nlohmann::json{{"error", "injected failure " + std::to_string(status)}, {"error_code", "InternalServerError"}};
    });
}

// Ends long polls and held answers early. The flag is set under the mutex their waits use, so a
// thread between its check and its wait cannot sleep through the notification.
void SyncService::shutdown()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

// Returns the partition the request may use, or nothing once an error has been sent, in which case
// the caller must not write to the response. The order decides which error is reported first:
// unknown app, then session, then partition.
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
    // The type test comes first, since a body that is no object has no members to look up.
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
    // Without a verified address the session keeps an empty one, and partitionFor then grants only
    // the user's own uid partition.
    const std::string email = emailVerified && claims.contains("email") && claims["email"].is_string()
        ? claims["email"].get<std::string>() : "";

    // The plain tokens go to the client alone; the table keeps their SHA-256 hashes, and later
    // requests are matched by hashing what they bring.
    const std::string access = crypto::randomToken(32);
    const std::string refreshToken = crypto::randomToken(32);
    const std::int64_t now = jwt::nowSeconds();
    {
        // Both rows are stored together, so a client never gets an access token whose refresh
        // token was not kept.
        Transaction tx(m_context.database);
        Statement insert(m_context.database,
                         "INSERT INTO sync_sessions (token_hash, kind, user_id, email, expires) VALUES (?, ?, ?, ?, ?)");
        insert.bind(1, crypto::sha256Hex(access)).bind(2, "access").bind(3, userId).bind(4, email).bind(5, now + kAccessLifetime).run();
        // A statement that has run must be reset before it can take new values and run again.
        insert.reset();
        insert.bind(1, crypto::sha256Hex(refreshToken)).bind(2, "refresh").bind(3, userId).bind(4, email).bind(5, now + kRefreshLifetime).run();
        tx.commit();
    }
    http::sendJson(res, 200, {{"user_id", userId}, {"access_token", access}, {"refresh_token", refreshToken}, {"email", email}});
}

// Finds the session behind a refresh token or sends the 401 itself. It changes nothing, so it can
// serve both the check on the request's head and the handler.
std::optional<SyncService::Session> SyncService::refreshSession(const httplib::Request& req, httplib::Response& res)
{
    const auto token = http::bearerToken(req);
    if (!token) {
        sendError(res, 401, "InvalidSession", "missing refresh token");
        return std::nullopt;
    }
    auto lock = m_context.database.lock();
    // The kind is part of the condition, so an access token cannot be used to obtain new ones. A
    // token whose expiry equals the current second no longer counts.
    Statement find(m_context.database, "SELECT user_id, email FROM sync_sessions WHERE token_hash = ? AND kind = 'refresh' AND expires > ?");
    find.bind(1, crypto::sha256Hex(*token)).bind(2, jwt::nowSeconds());
    if (!find.step()) {
        sendError(res, 401, "InvalidSession", "invalid session");
        return std::nullopt;
    }
    return Session{find.text(0), find.text(1)};
}

void SyncService::refresh(const httplib::Request& req, httplib::Response& res)
{
    // Repeated after the check on the head, because the session's user and e-mail are needed for
    // the new row and the token may have expired in between.
    const auto session = refreshSession(req, res);
    if (!session)
        return;
    const std::string access = crypto::randomToken(32);
    auto lock = m_context.database.lock();
    Statement insert(m_context.database,
                     "INSERT INTO sync_sessions (token_hash, kind, user_id, email, expires) VALUES (?, 'access', ?, ?, ?)");
    // Only an access token is added: the refresh token stays as it is, and access tokens issued
    // earlier run until their own expiry.
    insert.bind(1, crypto::sha256Hex(access)).bind(2, session->userId).bind(3, session->email).bind(4, jwt::nowSeconds() + kAccessLifetime).run();
    http::sendJson(res, 200, {{"access_token", access}});
}

std::optional<SyncService::Session> SyncService::authorize(const httplib::Request& req, httplib::Response& res)
{
    // A missing, unknown or expired token all end in the same answer below, which tells the client
    // to refresh its session or log in.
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
    // The name must match the session's e-mail exactly. A session without one can ask only for the
    // empty name, which becomes its own partition: user u1 gets "uid:u1". The two prefixes keep
    // user ids and addresses from ever naming the same partition.
    if (*partition != session.email) {
        sendError(res, 403, "PermissionDenied", "user does not have permission to sync on partition");
        return std::nullopt;
    }
    // The empty partition of one user is never another's.
    return partition->empty() ? "uid:" + session.userId : "email:" + *partition;
}

// Makes long-poll answers arrive late. A delay of zero or less turns this off; a positive delay
// with zero times stays on until it is changed.
void SyncService::holdLongPollAnswers(std::chrono::milliseconds delay, int times)
{
    std::lock_guard lock(m_waitMutex);
    m_holdDelay = delay;
    m_holdTimes = delay.count() > 0 ? times : 0;
}

void SyncService::holdAnswer()
{
    std::unique_lock lock(m_waitMutex);
    if (m_holdDelay.count() == 0)
        return;
    // Copied before the countdown may clear it, so the last held answer still gets its full delay.
    // With times = 2 the first call leaves 1, the second clears the delay, and the third returns
    // at once.
    const auto delay = m_holdDelay;
    if (m_holdTimes > 0 && --m_holdTimes == 0)
        m_holdDelay = std::chrono::milliseconds(0);
    // The condition looks at m_stopping alone: an upload's notification wakes the thread but does
    // not shorten the delay. The mutex is released during the wait, so others can go on.
    m_changed.wait_for(lock, delay, [&] { return m_stopping; });
}

// Compares the version and history id a client last heard of with what is stored, and answers 409
// when they disagree. A client that sends no known version is not checked.
bool SyncService::inStep(const httplib::Request& req, httplib::Response& res, const std::string& partition)
{
    const auto query = http::query(req);
    const auto known = http::field(query, "known");
    if (!known)
        return true;
    std::int64_t version = 0;
    try {
        // Throws both for text that does not start with a number and for one beyond 64 bits;
        // either becomes a 400.
        version = std::stoll(*known);
    } catch (const std::exception&) {
        sendError(res, 400, "BadRequest", "known must be a number");
        return false;
    }
    // A known version of 0 or less always passes, so a client that starts fresh is let through.
    // Without a history id only the version itself has to be held.
    if (m_history->holds(partition, version, http::field(query, "history")))
        return true;
    sendError(res, 409, "HistoryChanged",
              "the partition no longer holds version " + *known
                  + " as this client heard of it (the service went back to an earlier copy): download it from the start");
    return false;
}

std::int64_t SyncService::latestVersion(const std::string& partition)
{
    auto lock = m_context.database.lock();
    // The aggregate returns a row even for a partition with no changes, so step needs no check;
    // ifnull then makes the answer 0.
    Statement latest(m_context.database, "SELECT ifnull(max(version), 0) FROM sync_changes WHERE partition = ?");
    latest.bind(1, partition);
    latest.step();
    return latest.integer(0);
}

// Stores a batch of changes as a unit. The whole batch is checked first; then, in one transaction,
// each change is merged with the record held and written as a new version. After the commit,
// waiting downloads are woken and the sender gets the partition's version and history id.
void SyncService::upload(const httplib::Request& req, httplib::Response& res, const std::string& appId)
{
    const auto partition = admit(req, res, appId);
    if (!partition)
        return;
    // The limit on values stops an oversized document during parsing, before the number of changes
    // can be counted.
    const auto body = http::parseJson(req.body, {http::kMaxJsonDepth, kMaxUploadChanges * kMaxValuesPerChange});
    if (!body.is_object() || !body.contains("changes") || !body["changes"].is_array())
        return sendError(res, 400, "BadRequest", "expected {\"client\": ..., \"changes\": [...]}");
    if (body["changes"].size() > kMaxUploadChanges)
        return sendError(res, 413, "PayloadTooLarge",
                         "an upload carries at most " + std::to_string(kMaxUploadChanges) + " changes");
    // Optional: an upload without it is stamped with an empty client name. Null is refused, since
    // it is not a text.
    const auto sender = body.find("client");
    if (sender != body.end() && !sender->is_string())
        return sendError(res, 400, "BadRequest", "the upload's \"client\" is not a text");
    const std::string client = sender == body.end() ? std::string() : sender->get<std::string>();
    const auto& changes = body["changes"];
    // Finished before the transaction opens, so a refused upload writes nothing. The loop below
    // indexes class, op, key, time and record without tests and relies on this.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (const auto problem = SyncSchema::problemWithChange(changes[i]))
            return refuseChange(res, i, changes[i], *problem);
    }

    std::int64_t version = 0;
    {
        Transaction tx(m_context.database);
        // Checked inside the transaction, so that the history compared is the one the changes are
        // added to. Nothing has been written yet when this returns.
        if (!inStep(req, res, *partition))
            return;
        // Read once, so that each change of the upload is measured against the same moment.
        const std::int64_t now = m_mergeClock.tick();
        // Prepared once and reset for each change, which saves parsing the SQL up to 10000 times.
        // The column order is the one heldRecord reads.
        Statement latest(m_context.database,
                         "SELECT op, record, fields, time, client, stamps FROM sync_changes"
                         " WHERE partition = ? AND class = ? AND record_key = ? ORDER BY version DESC LIMIT 1");
        Statement insert(m_context.database,
                         "INSERT INTO sync_changes (partition, class, record_key, op, record, time, client, fields, stamps)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Only a record's latest change is ever sent again.
        Statement older(m_context.database,
                        "DELETE FROM sync_changes WHERE partition = ? AND class = ? AND record_key = ? AND version < ?");
        std::string fields, values;
        for (const auto& change : body["changes"]) {
            const auto& cls = change["class"].get_ref<const std::string&>();
            const std::string key = keyText(change["key"]);
            IncomingChange incoming;
            incoming.deletion = change["op"] == "delete";
            incoming.stamp = {arrivalTime(change["time"].get<std::int64_t>(), now), client};
            incoming.keyless = change["key"].is_null();
            if (!incoming.deletion) {
                // A pointer into the parsed body, not a copy: body has to stay alive and unchanged
                // until the merge is done.
                incoming.record = &change["record"];
                if (const auto named = change.find("fields"); named != change.end())
                    incoming.fields = named->get<std::vector<std::string>>();
            }
            latest.reset();
            latest.bind(1, *partition).bind(2, cls).bind(3, key);
            // For a deletion the stored values are not parsed, as only the kind and base stamp are
            // read then. A record never seen before gives a default state.
            const RecordState held = latest.step() ? heldRecord(latest, !incoming.deletion) : RecordState{};
            // Ends the read before the same table is written. The held state owns its texts by
            // now, so nothing points into the row any more.
            latest.reset();
            // Every change gives its record a new version, also one that changed
            // nothing: its sender then hears what the service holds.
            const RecordState merged = mergeChange(held, incoming, SyncSchema::fieldNames(cls));
            insert.reset();
            insert.bind(1, *partition).bind(2, cls).bind(3, key);
            if (merged.kind == RecordState::Kind::Live) {
                // Names and values go into two arrays of the same order: {"a":1,"b":"x"} is stored
                // as ["a","b"] and [1,"x"]. JSON objects list their members sorted by name, so
                // records with the same fields get identical text in the fields column, which
                // download uses to send each list once.
                fields = "[";
                values = "[";
                for (const auto& [name, value] : merged.values.items()) {
                    if (fields.size() > 1) {
                        fields += ',';
                        values += ',';
                    }
                    appendJsonString(fields, name);
                    values += value.dump();
                }
                fields += ']';
                values += ']';
                insert.bind(4, "upsert").bind(5, values).bind(8, fields);
            } else {
                // A deletion keeps its row, so clients that ask later still learn of it.
                insert.bind(4, "delete").bindNull(5).bindNull(8);
            }
            // Null when the row's own time and client cover all fields, which also leaves "times"
            // out of the downloaded change.
            if (merged.stamps.empty()) {
                insert.bindNull(9);
            } else {
                nlohmann::json stamps = nlohmann::json::object();
                for (const auto& [name, stamp] : merged.stamps)
                    stamps[name] = {stamp.time, stamp.client};
                insert.bind(9, stamps.dump());
            }
            insert.bind(6, merged.base.time).bind(7, merged.base.client).run();
            // The row id is the version, because version is the table's INTEGER PRIMARY KEY. It
            // must be read before anything else is inserted on this connection.
            const std::int64_t changeVersion = sqlite3_last_insert_rowid(m_context.database.handle());
            older.reset();
            // Leaves one row per record, the new one. Clients further behind skip the versions in
            // between and get the final state directly.
            older.bind(1, *partition).bind(2, cls).bind(3, key).bind(4, changeVersion).run();
        }
        // Read before the commit, so it is the version that this upload's own changes reached.
        version = latestVersion(*partition);
        // An empty upload reached no new version; recording it would replace the id of the latest
        // one, and clients that know that id would be told their history is gone.
        if (!changes.empty())
            m_history->recordUpload(*partition, version);
        tx.commit();
    }
    {
        // Taken so that a long poll between its check and its wait cannot miss this.
        std::lock_guard lock(m_waitMutex);
    }
    // The transaction's scope has ended before m_waitMutex was taken. A waiting download holds
    // that mutex while its check asks for the database, so holding the database here could leave
    // both stuck.
    m_changed.notify_all();
    nlohmann::json answer{{"version", version}};
    // Missing for a partition that has no changes yet: its version is 0, which has no history.
    if (const auto history = m_history->idOf(*partition, version))
        answer["history"] = *history;
    http::sendJson(res, 200, answer);
}

// Answers with the changes after "since", at most one page. With "wait" it first sleeps until
// something newer arrives or time runs out; a timeout is no error and gives a page without
// changes.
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
        // Held between 0 and kMaxWaitSeconds: 100 becomes 30 and -5 becomes 0.
        wait = std::min(kMaxWaitSeconds, std::max(0, std::stoi(http::field(query, "wait").value_or("0"))));
    } catch (const std::exception&) {
        return sendError(res, 400, "BadRequest", "since and wait must be numbers");
    }

    if (!inStep(req, res, *partition))
        return;
    // Waits only when there is nothing new, so a client that is behind gets its page at once.
    if (wait > 0 && latestVersion(*partition) <= since) {
        std::unique_lock lock(m_waitMutex);
        // Uploads to other partitions wake this too, so each wake-up queries the version again.
        // The query runs with m_waitMutex held, which is what fixes the order of the two locks.
        m_changed.wait_for(lock, std::chrono::seconds(wait),
                           [&] { return m_stopping || latestVersion(*partition) > since; });
    }

    // Written out directly: the stored records are JSON text already, and a
    // whole partition can be large. The shapes come before the changes, so a
    // client reads each record once, as it comes.
    std::string body;
    {
        // Held until the body is complete, so that the changes, the version and the history id
        // describe the same state. latestVersion and idOf take the lock again within it.
        auto lock = m_context.database.lock();
        Statement select(m_context.database,
                         "SELECT version, class, record_key, op, record, time, fields, client, stamps FROM sync_changes"
                         " WHERE partition = ? AND version > ? ORDER BY version LIMIT ?");
        // Each distinct list of field names is sent once per page.
        std::unordered_map<std::string, std::size_t> shapeIndex;
        std::string shapes, lastFields;
        std::size_t lastShape = 0;
        std::string changes;
        // Room for 5000 changes of 256 bytes, 1,280,000 in all, to avoid repeated growth; longer
        // records still fit, as the string can grow.
        changes.reserve(std::size_t(kPageSize) * 256);
        // Asks for one row more than a page. If row 5001 turns up, there is more to fetch; it is
        // not written, and the next page starts with it.
        select.bind(1, *partition).bind(2, since).bind(3, std::int64_t(kPageSize + 1));
        int count = 0;
        std::int64_t last = since;
        bool more = false;
        while (select.step()) {
            if (count == kPageSize) {
                more = true;
                break;
            }
            if (count++)
                changes += ',';
            // Rows come in version order, so this is the highest version written so far.
            last = select.integer(0);
            // A view into the current row, valid only until the next step; what has to last longer
            // is copied, as lastFields is.
            const std::string_view key = select.view(2);
            changes += "{\"version\":";
            changes += std::to_string(last);
            changes += ",\"class\":";
            appendJsonString(changes, select.view(1));
            changes += ",\"op\":";
            appendJsonString(changes, select.view(3));
            changes += ",\"time\":";
            changes += std::to_string(select.integer(5));
            changes += ",\"client\":";
            appendJsonString(changes, select.view(7));
            if (!select.isNull(8)) {
                changes += ",\"times\":";
                // Already JSON text, written by upload, so it goes out unparsed, like the values
                // and records below.
                changes += select.view(8);
            }
            changes += ",\"key\":";
            if (key.empty())
                changes += "null";
            else
                appendJsonString(changes, key);
            // Three cases: names and values for a compact row, a whole record for an older row,
            // and neither for a deletion.
            if (!select.isNull(4) && !select.isNull(6)) {
                // Records of one shape mostly come in a row.
                const std::string_view fields = select.view(6);
                // The comparison with the previous row saves a map lookup. The test for empty
                // shapes makes the first such row register its list.
                if (shapes.empty() || fields != lastFields) {
                    // The map's size before the insertion becomes the new index: lists A, A, B, A
                    // get the shapes 0, 0, 1, 0, and only A and B are sent.
                    auto [at, added] = shapeIndex.emplace(fields, shapeIndex.size());
                    if (added) {
                        if (!shapes.empty())
                            shapes += ',';
                        shapes += fields;
                    }
                    lastFields = fields;
                    lastShape = at->second;
                }
                changes += ",\"shape\":";
                changes += std::to_string(lastShape);
                changes += ",\"values\":";
                changes += select.view(4);
            } else if (!select.isNull(4)) {
                changes += ",\"record\":";
                changes += select.view(4);
            }
            changes += '}';
        }
        // A page ends at its last change; the client asks again from there.
        const std::int64_t version = more ? last : std::max(since, latestVersion(*partition));
        body.reserve(changes.size() + shapes.size() + 100);
        body += "{\"version\":" + std::to_string(version) + ",\"more\":" + (more ? "true" : "false");
        if (const auto history = m_history->idOf(*partition, version)) {
            body += ",\"history\":";
            appendJsonString(body, *history);
        }
        body += ",\"shapes\":[" + shapes + "],\"changes\":[";
        body += changes;
        body += "]}";
    }
    // Outside the block above, so the database is free during the delay and uploads can go on.
    // Requests that did not ask to wait are never held.
    if (wait > 0)
        holdAnswer(); // the answer as it stands now, sent late
    res.status = 200;
    // The charset keeps the server from compressing the page again at its own level.
    if (acceptsGzip(req)) {
        // If compression fails, the plain body is sent below, without the encoding header.
        if (auto compressed = gzip(body)) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(std::move(*compressed), "application/json; charset=utf-8");
            return;
        }
    }
    res.set_content(body, "application/json; charset=utf-8");
}

} // namespace devcloud
