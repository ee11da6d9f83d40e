#pragma once

#include "HttpServer.h"
#include "PushId.h"
#include "RealtimeTree.h"
#include "ServiceContext.h"

namespace devcloud {

// The realtime database's REST interface under /rtdb: GET reads a path, PUT
// sets it, POST adds a child under an automatic key. The leaderboard is open to
// read; a user with a valid ID token of the hosted authentication service in
// "?auth=" may only add new intervals of their own; nothing else is allowed.
class RealtimeDatabaseService final : public Service
{
public:
    RealtimeDatabaseService(const ServiceContext& context, RealtimeTree& tree);

    void addRoutes(Router& router) override;

    static constexpr const char* kPrefix = "/rtdb";

private:
    enum class Method { Get, Put, Post };
    void handle(Method method, const httplib::Request& req, httplib::Response& res);
    // The uid of the request's valid ID token; nothing (401 answered) without one.
    std::optional<std::string> authorize(const httplib::Request& req, httplib::Response& res) const;

    const ServiceContext& m_context;
    RealtimeTree& m_tree;
    PushIdGenerator m_pushIds;
};

} // namespace devcloud
