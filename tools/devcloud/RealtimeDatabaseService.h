#pragma once

#include "HttpServer.h"
#include "PushId.h"
#include "RealtimeTree.h"
#include "ServiceContext.h"

namespace devcloud {

// The realtime database's REST interface under /rtdb: GET reads a path, PUT
// sets it, POST adds a child under an automatic key. Writes, and reads outside
// "leaderboard", need a valid ID token of the hosted authentication service
// in "?auth=".
class RealtimeDatabaseService final : public Service
{
public:
    RealtimeDatabaseService(const ServiceContext& context, RealtimeTree& tree);

    void addRoutes(Router& router) override;

    static constexpr const char* kPrefix = "/rtdb";

private:
    enum class Method { Get, Put, Post };
    void handle(Method method, const httplib::Request& req, httplib::Response& res);
    // False (with 401 answered) without a valid ID token.
    bool authorize(const httplib::Request& req, httplib::Response& res) const;

    const ServiceContext& m_context;
    RealtimeTree& m_tree;
    PushIdGenerator m_pushIds;
};

} // namespace devcloud
