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
    return std::clamp(left, std::chrono::milliseconds(0), m_deadlines.read);
}

bool ConnectionStream::waitFor(short events, std::chrono::milliseconds wait) const
{
    pollfd ready{m_socket, events, 0};
    int got;
    do {
        got = poll(&ready, 1, int(wait.count()));
    } while (got < 0 && errno == EINTR);
    return got > 0 && (ready.revents & (events | POLLHUP | POLLERR));
}

bool ConnectionStream::is_readable() const
{
    if (hasBufferedBytes())
        return true;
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
        m_buffer.resize(got > 0 ? std::size_t(got) : 0);
        if (got <= 0)
            return got;
    }
    const std::size_t count = std::min(size, m_buffer.size() - m_offset);
    std::memcpy(ptr, m_buffer.data() + m_offset, count);
    m_offset += count;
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

bool DeadlineServer::process_and_close_socket(int socket)
{
    ConnectionStream stream(socket, m_deadlines);
    bool served = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && awaitRequest(stream); --left) {
        stream.beginRequest();
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed || stream.timedOut())
            break;
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
    return served;
}

bool DeadlineServer::awaitRequest(const ConnectionStream& stream) const
{
    if (stream.hasBufferedBytes())
        return true;
    // In short steps, so that a stopping server lets its idle connections go.
    constexpr auto kStep = std::chrono::milliseconds(100);
    const auto until = ConnectionStream::Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (is_running() && ConnectionStream::Clock::now() < until) {
        pollfd readable{stream.socket(), POLLIN, 0};
        const int got = poll(&readable, 1, int(kStep.count()));
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace devcloud
