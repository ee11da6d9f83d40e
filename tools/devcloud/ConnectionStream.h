#pragma once

#include "ConnectionLobby.h"
#include "WorkerPool.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace devcloud {

// How long a connection may take over each part of a request.
struct ReadDeadlines
{
    // A request's head, from when its first byte is awaited, and then its body,
    // from when the server starts reading it, must each arrive whole in time.
    std::chrono::milliseconds head{5000};
    std::chrono::milliseconds body{10000};
    // The longest wait for any single read or write.
    std::chrono::milliseconds read{3000};
    std::chrono::milliseconds write{5000};
    // How long a connection may wait for its next request (the first, or one
    // after an answer) without sending anything.
    std::chrono::milliseconds idle{2000};
};

// One connection's socket as the library reads requests from it. Unlike the
// library's own stream, which times out each read alone, a head and a body
// each get one deadline as a whole, so a peer that sends a byte now and then
// cannot keep a worker for long. Bytes read past a request stay for the next.
class ConnectionStream final : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(int socket, ReadDeadlines deadlines);

    // The next request's head is awaited from now.
    void beginRequest();
    bool hasBufferedBytes() const { return m_offset < m_buffer.size(); }
    // Whether a read gave up waiting (a deadline, or a stall): nothing more is
    // read from the connection.
    bool timedOut() const { return m_timedOut; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return m_socket; }

private:
    // How long the next read may wait: the read time-out, cut to the deadline
    // of the part being read. Zero once that deadline has passed.
    std::chrono::milliseconds readWait();
    bool waitFor(short events, std::chrono::milliseconds wait) const;
    // Follows the head's lines as they are handed out, to see where it ends.
    void follow(const char* data, std::size_t size);

    int m_socket;
    ReadDeadlines m_deadlines;
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_inHead = true;
    bool m_timedOut = false;
    std::size_t m_lineLength = 0;
    char m_previous = 0;
    Clock::time_point m_headDeadline;
    std::optional<Clock::time_point> m_bodyDeadline;
};

// The library's server, reading each connection's requests through a
// ConnectionStream. A connection waits for each request in the lobby, without
// a worker, at most the idle time; a worker serves it from its first byte on.
class DeadlineServer final : public httplib::Server
{
public:
    // Up to `maxWorkers` connections are served at once; up to `maxWaiting`
    // wait for their next request (the longest waiting is closed to make room).
    DeadlineServer(ReadDeadlines deadlines, std::size_t maxWorkers, std::size_t maxWaiting);
    ~DeadlineServer() override;

    // Once bound: room for `connections` waiting to be accepted, more than the
    // library's 5, so a burst of peers is taken in at once instead of after
    // their connections are retried.
    void setAcceptQueue(int connections);
    // Serves until stopped, then closes every waiting connection and lets
    // the workers finish what they serve.
    bool serve();
    // Connections waiting for their next request.
    std::size_t waitingConnections() const { return m_lobby.waiting(); }

private:
    // Called as each connection is accepted: it waits in the lobby.
    bool process_and_close_socket(int socket) override;
    // On a worker: serves the connection's requests while its peer keeps
    // sending, then parks it in the lobby again (or closes it).
    void serveConnection(int socket, std::size_t requestsLeft);

    ReadDeadlines m_deadlines;
    std::unique_ptr<WorkerPool> m_workers;
    ConnectionLobby m_lobby;
};

} // namespace devcloud
