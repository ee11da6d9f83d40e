#pragma once

#include "AuthService.h"
#include "ControlService.h"
#include "Database.h"
#include "FailureSchedule.h"
#include "FeedbackStore.h"
#include "HttpServer.h"
#include "Jwt.h"
#include "OidcProvider.h"
#include "Options.h"
#include "RealtimeDatabaseService.h"
#include "RealtimeTree.h"
#include "ServiceContext.h"
#include "SignInUser.h"
#include "SigningKey.h"
#include "SyncService.h"
#include "WebSite.h"

namespace devcloud {

// The whole stand-in: data directory, keys, database, the server bound to its
// port, and the services on it. A new service is a member here, added to the
// server in the constructor.
class DevCloud
{
public:
    // Throws std::runtime_error when the data, keys, seed or port cannot be had.
    explicit DevCloud(Options options);

    const std::string& baseUrl() const { return m_baseUrl; }
    bool run() { return m_server.run(); }
    void stop()
    {
        m_sync.shutdown();
        m_server.stop();
    }

private:
    Options m_options;
    std::filesystem::path m_dataDir;
    Database m_database;
    SigningKey m_providerKey;
    SigningKey m_authKey;
    FailureSchedule m_failures;
    HttpServer m_server;
    std::string m_baseUrl;
    SignInUserChoice m_signInUser;
    SignInRefusals m_signInRefusals;
    jwt::TokenVerifier m_googleIdTokens;
    jwt::TokenVerifier m_idTokens;
    ServiceContext m_context;
    RealtimeTree m_tree;
    FeedbackStore m_feedback;
    OidcProvider m_oidc;
    AuthService m_auth;
    RealtimeDatabaseService m_rtdb;
    WebSite m_web;
    SyncService m_sync;
    ControlService m_control;
};

} // namespace devcloud
