#pragma once

#include "HttpServer.h"
#include "ServiceContext.h"

#include <condition_variable>
#include <mutex>

namespace devcloud {

// The object-store cloud service of docs/sync-protocol.md: login with the hosted
// authentication service's ID token, and per-partition change logs that clients
// upload to and download (long-polling) from. Last writer wins per record.
class SyncService final : public Service
{
public:
    explicit SyncService(const ServiceContext& context);

    void addRoutes(Router& router) override;
    // Ends every waiting long poll at once (the server is stopping).
    void shutdown();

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
    // The session of the request's access token, or nothing (401 answered).
    std::optional<Session> authorize(const httplib::Request& req, httplib::Response& res);
    // The internal partition for the session's request, or nothing (403 answered).
    std::optional<std::string> partitionFor(const Session& session, const httplib::Request& req, httplib::Response& res);
    bool checkApp(const std::string& appId, httplib::Response& res) const;
    std::int64_t latestVersion(const std::string& partition);

    const ServiceContext& m_context;
    std::mutex m_waitMutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
};

} // namespace devcloud
