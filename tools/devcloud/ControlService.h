#pragma once

#include "FeedbackStore.h"
#include "HttpServer.h"
#include "RealtimeTree.h"
#include "ServiceContext.h"
#include "SyncService.h"

#include <chrono>
#include <optional>

namespace devcloud {

// Calls for tests under /__control: make an endpoint fail or answer late, hold
// the sync service's long-poll answers back, choose the user who signs in and how the hosted sign-in refuses, read what the services received. Only
// loopback peers are served.
class ControlService final : public Service
{
public:
    ControlService(const ServiceContext& context, FeedbackStore& feedback, RealtimeTree& tree, SyncService& sync);

    void addRoutes(Router& router) override;

private:
    using Handler = Router::Handler;
    Handler loopbackOnly(void (ControlService::*method)(const httplib::Request&, httplib::Response&));

    void fail(const httplib::Request& req, httplib::Response& res);
    // A hold asked for: "delayMs" (0 to 600000) and "times" (0 until reset; 1 when not given).
    struct Hold
    {
        std::chrono::milliseconds delay;
        int times;
    };
    // The body's hold; a bad one is answered 400 and gives nothing.
    static std::optional<Hold> holdOf(const nlohmann::json& body, httplib::Response& res);
    void holdLongPolls(const httplib::Request& req, httplib::Response& res);
    void holdUploads(const httplib::Request& req, httplib::Response& res);
    void nextUser(const httplib::Request& req, httplib::Response& res);
    void signInRefusal(const httplib::Request& req, httplib::Response& res);
    void reset(const httplib::Request& req, httplib::Response& res);
    void feedback(const httplib::Request& req, httplib::Response& res);
    void rtdb(const httplib::Request& req, httplib::Response& res);

    const ServiceContext& m_context;
    FeedbackStore& m_feedback;
    RealtimeTree& m_tree;
    SyncService& m_sync;
};

} // namespace devcloud
