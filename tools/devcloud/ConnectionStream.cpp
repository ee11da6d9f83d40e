/*
 * Reads HTTP requests under per-part deadlines and shares a limited set of workers among many
 * connections. An accepted socket goes straight to the lobby; once its peer sends something, the
 * lobby's callback queues serveConnection() on the worker pool, which wraps the socket in a
 * ConnectionStream and lets the library process requests from it. Afterwards the socket is parked
 * again or closed, so it has one owner at a time. beginRequest() must run before each request, as
 * it restarts the head's deadline and the tracking of where the head ends.
 */
#include "ConnectionStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace devcloud {

namespace {

constexpr std::size_t kBufferBytes = 16 * 1024;

bool addressOf(int socket, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int got = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size)
                         : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    if (got != 0)
        return false;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags keep this to formatting, with no name lookup that could stall a worker.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    ip = host;
    port = std::atoi(service);
    return true;
}

} // namespace

ConnectionStream::ConnectionStream(int socket, ReadDeadlines deadlines) : m_socket(socket), m_deadlines(deadlines)
{
    beginRequest();
}

void ConnectionStream::beginRequest()
{
    // The buffer is left alone, as it may already hold the start of this request. The body's
    // deadline stays unset until a read has to wait for body bytes.
    m_inHead = true;
    m_lineLength = 0;
    m_previous = 0;
    m_headDeadline = Clock::now() + m_deadlines.head;
    m_bodyDeadline.reset();
}

std::chrono::milliseconds ConnectionStream::readWait()
{
    if (!m_inHead && !m_bodyDeadline)
        m_bodyDeadline = Clock::now() + m_deadlines.body;
    const auto deadline = m_inHead ? m_headDeadline : *m_bodyDeadline;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // If 4200 ms of a 5000 ms head deadline have passed, the 800 ms left win over a read time-out
    // of 3000 ms. A passed deadline gives a negative rest, raised to 0.
    return std::clamp(left, std::chrono::milliseconds(0), m_deadlines.read);
}

bool ConnectionStream::waitFor(short events, std::chrono::milliseconds wait) const
{
    pollfd ready{m_socket, events, 0};
    int got;
    do {
        got = poll(&ready, 1, int(wait.count()));
    } while (got < 0 && errno == EINTR);
    // A hang-up or error counts as ready, so that the recv() or send() that follows reports it
    // instead of the wait passing for a time-out.
    return got > 0 && (ready.revents & (events | POLLHUP | POLLERR));
}

bool ConnectionStream::is_readable() const
{
    if (hasBufferedBytes())
        return true;
    // Being const, this cannot start the body's deadline, so an unset one is measured as if it
    // began now.
    const auto deadline = m_inHead ? m_headDeadline : m_bodyDeadline.value_or(Clock::now() + m_deadlines.body);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), m_deadlines.read);
    return wait.count() > 0 && waitFor(POLLIN, wait);
}

bool ConnectionStream::is_writable() const
{
    return waitFor(POLLOUT, m_deadlines.write);
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size)
{
    if (size == 0)
        return 0;
    if (!hasBufferedBytes()) {
        const auto wait = readWait();
        if (wait.count() <= 0 || !waitFor(POLLIN, wait)) {
            m_timedOut = true;
            return -1;
        }
        m_buffer.resize(kBufferBytes);
        m_offset = 0;
        ssize_t got;
        do {
            got = recv(m_socket, m_buffer.data(), m_buffer.size(), 0);
        } while (got < 0 && errno == EINTR);
        // Shrunk to what arrived, and to nothing on end or error, because hasBufferedBytes()
        // compares the offset with this size.
        m_buffer.resize(got > 0 ? std::size_t(got) : 0);
        if (got <= 0)
            return got;
    }
    const std::size_t count = std::min(size, m_buffer.size() - m_offset);
    std::memcpy(ptr, m_buffer.data() + m_offset, count);
    m_offset += count;
    // Fed with bytes handed out, not with those received, so that the switch to the body's
    // deadline matches what the library has consumed.
    if (m_inHead)
        follow(ptr, count);
    return ssize_t(count);
}

// The head ends with its first empty line ("\r\n" alone), as the library reads it.
void ConnectionStream::follow(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size && m_inHead; ++i) {
        const char c = data[i];
        if (c == '\n') {
            // Lengths count the '\r' but not the '\n'. "GET / HTTP/1.1\r\n" ends with length 15
            // and the head goes on; a bare "\r\n" ends with length 1 and closes it.
            m_inHead = !(m_lineLength == 1 && m_previous == '\r');
            m_lineLength = 0;
        } else {
            ++m_lineLength;
        }
        m_previous = c;
    }
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size)
{
    if (!is_writable())
        return -1;
    ssize_t sent;
    do {
        sent = send(m_socket, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    addressOf(m_socket, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    addressOf(m_socket, false, ip, port);
}

void DeadlineServer::setAcceptQueue(int connections)
{
    // Listening again on a listening socket changes only its queue.
    ::listen(svr_sock_, connections);
}

namespace {

// The library hands each accepted connection to its task queue: here it only
// parks it, at once, on the accepting thread.
class AcceptedAtOnce final : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override {}
};

} // namespace

DeadlineServer::DeadlineServer(ReadDeadlines deadlines, std::size_t maxWorkers, std::size_t maxWaiting)
    : m_deadlines(deadlines)
    , m_workers(std::make_unique<WorkerPool>(maxWorkers))
    , m_lobby(deadlines.idle, maxWaiting, [this](int socket, std::size_t left) {
        // Runs on the lobby's watcher thread. m_workers is declared before m_lobby, so the pool
        // exists before that thread can call this.
        m_workers->enqueue([this, socket, left] { serveConnection(socket, left); });
    })
{
    new_task_queue = [] { return new AcceptedAtOnce; };
}

DeadlineServer::~DeadlineServer()
{
    // The lobby stops first, so that it hands no further connection to a pool that is shutting
    // down.
    m_lobby.stop();
    m_workers->shutdown();
}

bool DeadlineServer::serve()
{
    const bool ran = listen_after_bind();
    // No connection waits any more, and what the workers still serve ends.
    m_lobby.stop();
    m_workers->shutdown();
    return ran;
}

bool DeadlineServer::process_and_close_socket(int socket)
{
    m_lobby.park(socket, keep_alive_max_count_);
    return true;
}

void DeadlineServer::serveConnection(int socket, std::size_t requestsLeft)
{
    // Lives for one visit to a worker. The socket is parked only when the buffer is empty, so no
    // received bytes are lost with the stream.
    ConnectionStream stream(socket, m_deadlines);
    while (requestsLeft > 0 && is_running()) {
        stream.beginRequest();
        bool closed = false;
        // The second argument asks the library to close after the last request this connection may
        // make.
        const bool served = process_request(stream, requestsLeft == 1, closed, nullptr);
        --requestsLeft;
        if (!served || closed || stream.timedOut() || requestsLeft == 0)
            break;
        // A request sent right behind the last is served at once; otherwise
        // the worker is free until the peer sends the next.
        if (!stream.hasBufferedBytes())
            return m_lobby.park(socket, requestsLeft);
    }
    // Reached when the socket was not parked, so this worker still owns it and must close it.
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

} // namespace devcloud
