#include "HttpServer.h"

#include "HttpUtil.h"

#include <iostream>
#include <stdexcept>

namespace devcloud {

HttpServer::HttpServer(FailureSchedule& failures) : m_failures(failures)
{
    m_server.set_payload_max_length(256 * 1024 * 1024);
    // Large answers otherwise stall on delayed acknowledgements at every write.
    m_server.set_tcp_nodelay(true);
    // Long polls of the sync service hold a worker each while they wait.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(256); };
    // A peer that idles or trickles gives its worker back soon, so slow or idle
    // connections cannot hold every worker while others wait.
    m_server.set_keep_alive_timeout(2);
    m_server.set_read_timeout(3, 0);
    m_server.set_write_timeout(5, 0);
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
    return m_port;
}

std::string HttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

bool HttpServer::run()
{
    return m_server.listen_after_bind();
}

void HttpServer::stop()
{
    m_failures.shutdown();
    m_server.stop();
}

// The failure check runs inside each route, after the body has been read, so
// a failed request never leaves unread bytes on a kept-alive connection.
Router::Handler HttpServer::withFailures(Handler handler)
{
    return [this, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        if (!injectFailure(req, res))
            handler(req, res);
    };
}

void HttpServer::get(const std::string& pattern, Handler handler)
{
    m_server.Get(pattern, withFailures(std::move(handler)));
}

void HttpServer::post(const std::string& pattern, Handler handler)
{
    m_server.Post(pattern, withFailures(std::move(handler)));
}

void HttpServer::put(const std::string& pattern, Handler handler)
{
    m_server.Put(pattern, withFailures(std::move(handler)));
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
