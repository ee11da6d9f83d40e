#include "HttpServer.h"

#include "ConnectionEnd.h"
#include "HttpUtil.h"
#include <malloc.h>
#include <sys/resource.h>

#include <iostream>
#include <optional>
#include <stdexcept>

namespace devcloud {

namespace {

// Waiting connections may hold half the files the process may open; the rest
// is for the connections being served, the database and the accept queue.
std::size_t waitingRoom(std::size_t wanted)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return wanted;
    return std::min<std::size_t>(wanted, std::max<std::size_t>(16, files.rlim_cur / 2));
}

} // namespace

HttpServer::HttpServer(FailureSchedule& failures, ServerLimits limits)
    : m_limits(limits)
    , m_server(limits.deadlines, limits.maxWorkers, waitingRoom(limits.maxWaitingConnections))
    // What bodies and their parsed forms took goes back to the system once they
    // are handled, rather than staying with the allocator for good.
    , m_budget(limits.bodyBudgetBytes, [] { malloc_trim(0); })
    // The parsed forms are freed before their bodies, whose budget then gives the memory back.
    , m_parseBudget(limits.parseBudgetBytes, nullptr)
    , m_failures(failures)
{
    // The library's own bound, on the bodies of GET requests (which no route
    // reads) and above every route's own bound: it grows with the largest.
    m_server.set_payload_max_length(m_largestBody);
    // Large answers otherwise stall on delayed acknowledgements at every write.
    m_server.set_tcp_nodelay(true);
    // A request that waits for "100 Continue" is answered on its head first: a
    // refusal goes out at once, and the 100 only when the body will be read.
    m_server.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return continueOrRefuse(req, res); });
    // What the answers' Keep-Alive header announces; the lobby lets an idle connection go.
    m_server.set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.deadlines.idle).count()));
    m_server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
        // Our own messages (SQL, crypto); request data never goes into them.
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::cerr << "devcloud: internal error: " << e.what() << std::endl;
        } catch (...) {
            std::cerr << "devcloud: internal error" << std::endl;
        }
        http::sendJson(res, 500, {{"error", "internal error"}});
    });
}

int HttpServer::bind(int port)
{
    if (port == 0) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
    } else {
        if (!m_server.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        m_port = port;
    }
    m_server.setAcceptQueue(256);
    return m_port;
}

std::string HttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

bool HttpServer::run()
{
    return m_server.serve();
}

void HttpServer::stop()
{
    m_failures.shutdown();
    m_server.stop();
}

namespace {

// The mark a request's answer carries from its head's checks before the
// "100 Continue" to its route's handler, so nothing is checked twice (a failure
// rule is used up once): a status no answer has, cleared by the handler first.
constexpr int kHeadPassed = -2;

// The body's length as the head declares it; none for a chunked body.
std::optional<std::uint64_t> declaredLength(const httplib::Request& req)
{
    if (req.has_header("Content-Length"))
        return req.get_header_value<std::uint64_t>("Content-Length");
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
        return std::nullopt;
    return 0; // no body
}

// After an answer given without reading the body: the answer goes out at once,
// without waiting for a body that may never come, and the connection ends, so
// what is left of the body is never read as the next request.
void leaveBody(const httplib::Request& req, httplib::Response& res)
{
    if (declaredLength(req) == 0)
        return;
    endConnectionAfterAnswer(req, res);
}

void busy(httplib::Response& res)
{
    http::sendJson(res, 503, {{"error", "too many request bodies at once; try again shortly"},
                              {"error_code", "ServiceUnavailable"}});
    res.set_header("Retry-After", "1");
}

void tooLarge(httplib::Response& res, std::size_t maxBytes)
{
    http::sendJson(res, 413, {{"error", "the request body is larger than " + std::to_string(maxBytes) + " bytes"},
                              {"error_code", "PayloadTooLarge"}});
}

} // namespace

// Routes without a body: the library has read whatever body came by then, so a
// failed request never leaves unread bytes on a kept-alive connection.
Router::Handler HttpServer::withFailures(Handler handler)
{
    return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        if (!injectFailure(req, res))
            handler(req, res);
    };
}

// Nothing of a body is read before the request's head has been let through,
// and no more than the route takes.
httplib::Server::HandlerWithContentReader HttpServer::withIntake(Handler handler, BodyIntake intake)
{
    m_largestBody = std::max(m_largestBody, intake.maxBytes);
    m_server.set_payload_max_length(m_largestBody);
    return [this, handler = std::move(handler), intake = std::move(intake)](
               const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const bool headPassed = res.status == kHeadPassed;
        res.status = -1;
        if (!headPassed && refuseOnHead(req, res, intake))
            return leaveBody(req, res);
        // The body's room in the budget, held until its request is handled: what
        // it announces, or as much as the route takes when it is chunked.
        const auto length = declaredLength(req);
        const std::size_t bytes = length ? std::size_t(*length) : intake.maxBytes;
        const auto share = bytes > 0 ? m_budget.take(bytes, m_limits.budgetWait) : std::nullopt;
        // Without room the body is read and dropped, so the peer, which may
        // read nothing before it has sent it all, gets the refusal.
        const bool keep = bytes == 0 || share;
        std::string body;
        if (keep)
            body.reserve(length.value_or(0));
        std::size_t received = 0;
        bool over = false;
        const bool whole = reader([&](const char* data, std::size_t size) {
            received += size;
            over = received > intake.maxBytes;
            if (!over && keep)
                body.append(data, size);
            return !over;
        });
        if (!whole) {
            // A body cut short, too long or too slow: the rest of it must not pass for a request.
            if (over)
                tooLarge(res, intake.maxBytes);
            else
                http::sendJson(res, 400, {{"error", "the request body could not be read whole"}});
            return endConnectionAfterAnswer(req, res);
        }
        if (!keep)
            return busy(res);
        // Parsing takes several times the body (a value's node for every few
        // bytes): that is held too, until the request is answered.
        const std::size_t parsed = http::parsedJsonBytes(body, intake.json);
        const auto parsing = parsed > 0 ? m_parseBudget.take(std::min(parsed, m_parseBudget.largest()), m_limits.budgetWait)
                                        : std::nullopt;
        if (parsed > 0 && !parsing)
            return busy(res);
        // The copy's path matches still point into the original's path, which outlives the call.
        httplib::Request withBody = req;
        withBody.body = std::move(body);
        handler(withBody, res);
    };
}

bool HttpServer::refuseOnHead(const httplib::Request& req, httplib::Response& res, const BodyIntake& intake)
{
    if (injectFailure(req, res) || (intake.screen && intake.screen(req, res)))
        return true;
    if (const auto length = declaredLength(req); length && *length > intake.maxBytes) {
        tooLarge(res, intake.maxBytes);
        return true;
    }
    return false;
}

int HttpServer::continueOrRefuse(const httplib::Request& req, httplib::Response& res)
{
    for (const BodyRoute& route : m_bodyRoutes) {
        if (route.method != req.method)
            continue;
        // The route's screen reads the path's groups, as its handler would.
        httplib::Request head = req;
        if (!std::regex_match(head.path, head.matches, route.pattern))
            continue;
        if (!refuseOnHead(head, res, route.intake)) {
            res.status = kHeadPassed;
            return 100;
        }
        // The peer may send the body all the same: it is never read as a request.
        if (declaredLength(req) != 0)
            answerAndEndConnection(req, res);
        return res.status;
    }
    return 100; // no route of ours: the library answers as it does
}

void HttpServer::addBodyRoute(const std::string& method, const std::string& pattern, const BodyIntake& intake)
{
    m_bodyRoutes.push_back(BodyRoute{method, std::regex(pattern), intake});
}

void HttpServer::get(const std::string& pattern, Handler handler)
{
    m_server.Get(pattern, withFailures(std::move(handler)));
}

void HttpServer::post(const std::string& pattern, Handler handler, BodyIntake intake)
{
    addBodyRoute("POST", pattern, intake);
    m_server.Post(pattern, withIntake(std::move(handler), std::move(intake)));
}

void HttpServer::put(const std::string& pattern, Handler handler, BodyIntake intake)
{
    addBodyRoute("PUT", pattern, intake);
    m_server.Put(pattern, withIntake(std::move(handler), std::move(intake)));
}

void HttpServer::setFailureFormat(const std::string& prefix, FailureFormat format)
{
    m_failureFormats.emplace_back(prefix, std::move(format));
}

bool HttpServer::injectFailure(const httplib::Request& req, httplib::Response& res)
{
    if (pathIsUnder(req.path, kControlPrefix))
        return false;
    const auto rule = m_failures.take(req.path);
    if (!rule)
        return false;
    if (rule->delay.count() > 0 && !m_failures.wait(rule->delay)) {
        http::sendJson(res, 503, {{"error", "shutting down"}});
        return true;
    }
    if (rule->status == 0)
        return false;

    const FailureFormat* format = nullptr;
    std::size_t longest = 0;
    for (const auto& [prefix, f] : m_failureFormats) {
        if (pathIsUnder(req.path, prefix) && (!format || prefix.size() > longest)) {
            format = &f;
            longest = prefix.size();
        }
    }
    const nlohmann::json body = format ? (*format)(rule->status) : nlohmann::json{{"error", "injected failure"}};
    http::sendJson(res, rule->status, body);
    return true;
}

} // namespace devcloud
