#pragma once

#include "BodyBudget.h"
#include "ConnectionStream.h"
#include "FailureSchedule.h"
#include "HttpUtil.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace devcloud {

// What a route that takes a body reads of it. The body is read only once the
// failure schedule and the route's screen have let the request through, and
// never beyond `maxBytes`: a longer body is answered 413 without being read.
struct BodyIntake
{
    static constexpr std::size_t kDefaultMaxBytes = 1024 * 1024;

    std::size_t maxBytes = kDefaultMaxBytes;
    // Answers a request on its head alone (a missing or unknown token, say)
    // before its body is read; true when it answered.
    std::function<bool(const httplib::Request&, httplib::Response&)> screen;
    // The bounds the route's handler parses the body as JSON within: what
    // parsing takes is held in the parse budget while the request is handled.
    http::JsonBounds json;
};

// What a service sees of the server: it adds its routes here. Patterns are
// regular expressions matched against the whole (decoded) request path.
class Router
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // The JSON body of a failure injected under a path prefix, given its status.
    using FailureFormat = std::function<nlohmann::json(int status)>;

    virtual ~Router() = default;
    virtual void get(const std::string& pattern, Handler handler) = 0;
    // The handler sees the whole body in the request.
    virtual void post(const std::string& pattern, Handler handler, BodyIntake intake = {}) = 0;
    virtual void put(const std::string& pattern, Handler handler, BodyIntake intake = {}) = 0;
    // Injected failures under `prefix` answer in the service's own error format.
    virtual void setFailureFormat(const std::string& prefix, FailureFormat format) = 0;
};

// One part of the stand-in (the OpenID provider, the authentication service, ...).
class Service
{
public:
    virtual ~Service() = default;
    virtual void addRoutes(Router& router) = 0;
};

// What the server lets its peers hold of it.
struct ServerLimits
{
    ReadDeadlines deadlines;
    // Workers (one per connection being served) are started as needed, up to this many.
    std::size_t maxWorkers = 1024;
    // Connections waiting for their next request hold no worker; beyond this
    // many (or half the files the process may open), the longest waiting is closed.
    std::size_t maxWaitingConnections = 8192;
    std::size_t bodyBudgetBytes = BodyBudget::kDefaultBytes;
    // What the parsed forms of the bodies being handled at one time may take;
    // a body whose parsed form alone would take more than a large body may
    // hold goes through when no other large one is parsed.
    std::size_t parseBudgetBytes = 96 * 1024 * 1024;
    // How long a body waits for room in either budget before it is refused with 503.
    std::chrono::milliseconds budgetWait{1000};
};

// The HTTP server on 127.0.0.1. Every routed request except the control calls
// first passes the failure schedule.
class HttpServer final : public Router
{
public:
    explicit HttpServer(FailureSchedule& failures, ServerLimits limits = {});

    // Binds to 127.0.0.1:port (0 picks a free port) and returns the port; throws on failure.
    int bind(int port);
    std::string baseUrl() const;

    void add(Service& service) { service.addRoutes(*this); }
    // Serves until stop(); false when the server could not run.
    bool run();
    void stop();

    void get(const std::string& pattern, Handler handler) override;
    void post(const std::string& pattern, Handler handler, BodyIntake intake) override;
    void put(const std::string& pattern, Handler handler, BodyIntake intake) override;
    void setFailureFormat(const std::string& prefix, FailureFormat format) override;

    static constexpr const char* kControlPrefix = "/__control";

private:
    // A route that takes a body, as the library matches it: in the order added.
    struct BodyRoute
    {
        std::string method;
        std::regex pattern;
        BodyIntake intake;
    };

    Handler withFailures(Handler handler);
    httplib::Server::HandlerWithContentReader withIntake(Handler handler, BodyIntake intake);
    void addBodyRoute(const std::string& method, const std::string& pattern, const BodyIntake& intake);
    // Answers a request on its head alone (an injected failure, the route's
    // screen, an announced body beyond the bound); true when it did.
    bool refuseOnHead(const httplib::Request& req, httplib::Response& res, const BodyIntake& intake);
    // Whether a request that waits for "100 Continue" gets it.
    int continueOrRefuse(const httplib::Request& req, httplib::Response& res);
    // Answers an injected failure; true when it did.
    bool injectFailure(const httplib::Request& req, httplib::Response& res);

    const ServerLimits m_limits;
    DeadlineServer m_server;
    BodyBudget m_budget;
    BodyBudget m_parseBudget;
    FailureSchedule& m_failures;
    std::vector<std::pair<std::string, FailureFormat>> m_failureFormats;
    std::vector<BodyRoute> m_bodyRoutes;
    std::size_t m_largestBody = BodyIntake::kDefaultMaxBytes;
    int m_port = 0;
};

} // namespace devcloud
