#pragma once

#include "HttpServer.h"
#include "RecordMerge.h"
#include "ServiceContext.h"
#include "SyncHistory.h"
#include "SyncSessionTokens.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace devcloud {

// The object-store cloud service of docs/sync-protocol.md: login with the hosted
// authentication service's ID token, and per-partition change logs that clients
// upload to and download (long-polling) from. Changes merge field by field
// (RecordMerge.h).
class SyncService final : public Service
{
public:
    explicit SyncService(const ServiceContext& context);

    void addRoutes(Router& router) override;
    // Ends every waiting long poll at once (the server is stopping).
    void shutdown();
    // Holds each of the next `times` long-poll answers (0: every one until
    // cleared) back for `delay` once it is ready, as a slow network would; a
    // delay of 0 clears the hold. For tests.
    void holdLongPollAnswers(std::chrono::milliseconds delay, int times);

private:
    struct Session
    {
        std::string userId;
        std::string email;
    };

    void login(const httplib::Request& req, httplib::Response& res, const std::string& appId);
    void refresh(const httplib::Request& req, httplib::Response& res);
    void upload(const httplib::Request& req, httplib::Response& res, const std::string& appId);
    void download(const httplib::Request& req, httplib::Response& res, const std::string& appId);

    // The internal partition of a request that passes the app, session and
    // partition checks; nothing (with the refusal answered) otherwise.
    std::optional<std::string> admit(const httplib::Request& req, httplib::Response& res, const std::string& appId);
    // The session of the request's refresh token, or nothing (401 answered).
    std::optional<Session> refreshSession(const httplib::Request& req, httplib::Response& res);
    // The session of the request's access token, or nothing (401 answered).
    std::optional<Session> authorize(const httplib::Request& req, httplib::Response& res);
    // The internal partition for the session's request, or nothing (403 answered).
    std::optional<std::string> partitionFor(const Session& session, const httplib::Request& req, httplib::Response& res);
    bool checkApp(const std::string& appId, httplib::Response& res) const;
    std::int64_t latestVersion(const std::string& partition);
    // Waits the hold of a ready long-poll answer, if one is asked for.
    void holdAnswer();
    // Whether the request's `known` and `history` (the latest version its
    // client heard of) are still in the partition's history; 409 answered when not.
    bool inStep(const httplib::Request& req, httplib::Response& res, const std::string& partition);

    const ServiceContext& m_context;
    std::optional<SyncHistory> m_history; // once the change log exists
    std::optional<SyncSessionTokens> m_tokens;
    MergeClock m_mergeClock;
    std::mutex m_waitMutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::chrono::milliseconds m_holdDelay{0}; // under m_waitMutex
    int m_holdTimes = 0;
};

} // namespace devcloud
