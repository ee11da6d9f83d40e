#pragma once

#include "FailureSchedule.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace devcloud {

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
    virtual void post(const std::string& pattern, Handler handler) = 0;
    virtual void put(const std::string& pattern, Handler handler) = 0;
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

// The HTTP server on 127.0.0.1. Every routed request except the control calls
// first passes the failure schedule.
class HttpServer final : public Router
{
public:
    explicit HttpServer(FailureSchedule& failures);

    // Binds to 127.0.0.1:port (0 picks a free port) and returns the port; throws on failure.
    int bind(int port);
    std::string baseUrl() const;

    void add(Service& service) { service.addRoutes(*this); }
    // Serves until stop(); false when the server could not run.
    bool run();
    void stop();

    void get(const std::string& pattern, Handler handler) override;
    void post(const std::string& pattern, Handler handler) override;
    void put(const std::string& pattern, Handler handler) override;
    void setFailureFormat(const std::string& prefix, FailureFormat format) override;

    static constexpr const char* kControlPrefix = "/__control";

private:
    Handler withFailures(Handler handler);
    // Answers an injected failure; true when it did.
    bool injectFailure(const httplib::Request& req, httplib::Response& res);

    httplib::Server m_server;
    FailureSchedule& m_failures;
    std::vector<std::pair<std::string, FailureFormat>> m_failureFormats;
    int m_port = 0;
};

} // namespace devcloud
