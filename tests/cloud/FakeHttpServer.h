/*
 * Lets a test script the HTTP peer a client talks to, then look at what that client sent. The
 * constructor binds a port and waits until the server listens, so base() can be handed to a client
 * at once. route() wraps a handler so that a matching request is converted, recorded and only then
 * answered; reply() is its fixed-answer case. The server's thread appends to the request list
 * while the test reads copies of it, both under one mutex.
 */
#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// A small HTTP server on 127.0.0.1 for the clients' unit tests: routes answer
// canned or computed responses; every request is recorded. Handlers run on the
// server's thread.
class FakeHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::multimap<std::string, std::string> params; // query and form values, decoded
        std::string body;
    };
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };
    using Handler = std::function<Reply(const Request&)>;

    FakeHttpServer()
    {
        // Binding comes before the thread starts, so the port is already known when the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would not end it.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeHttpServer()
    {
        // listen_after_bind() returns only once the server has been stopped: joining first would
        // block for good.
        m_server.stop();
        m_thread.join();
    }

    void route(const std::string& method, const std::string& pattern, Handler handler)
    {
        // Method and handler are captured by value because the lambda outlives this call.
        auto serve = [this, method, handler](const httplib::Request& request, httplib::Response& response) {
            Request recorded{method, request.path, request.params, request.body};
            if (request.get_header_value("Content-Type").find("application/x-www-form-urlencoded") != std::string::npos)
                recorded.params.merge(decodeForm(request.body));
            {
                // The lock ends before the handler runs, so a handler may itself call requests()
                // without deadlocking on this non-recursive mutex. Recording first also means that
                // a client holding its answer finds its request in the list.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(recorded);
            }
            const Reply reply = handler(recorded);
            response.status = reply.status;
            response.set_content(reply.body, reply.contentType.c_str());
        };
        // Any other method registers nothing, so a new verb needs its own branch here.
        if (method == "GET")
            m_server.Get(pattern, serve);
        else if (method == "POST")
            m_server.Post(pattern, serve);
        else if (method == "PUT")
            m_server.Put(pattern, serve);
    }

    void reply(const std::string& method, const std::string& pattern, int status, const std::string& body)
    {
        route(method, pattern, [status, body](const Request&) { return Reply{status, body}; });
    }

    int port() const { return m_port; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    std::vector<Request> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<Request> requestsTo(const std::string& path) const
    {
        std::vector<Request> matching;
        for (const auto& request : requests()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }

    static std::multimap<std::string, std::string> decodeForm(const std::string& body)
    {
        std::multimap<std::string, std::string> values;
        // QUrlQuery leaves a plus sign alone, so it becomes a space before the percent-decoding;
        // an escaped plus survives. The body "a=1+2%2B3" gives a the value "1 2+3".
        const QUrlQuery query(QString::fromStdString(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            values.emplace(key.toStdString(), value.toStdString());
        return values;
    }

    // A missing key and an empty value both give an empty string; look into params to tell them
    // apart.
    static std::string value(const Request& request, const std::string& key)
    {
        const auto it = request.params.find(key);
        return it == request.params.end() ? std::string() : it->second;
    }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace testsupport
