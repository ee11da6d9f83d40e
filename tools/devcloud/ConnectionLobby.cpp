/*
 * Keeps idle connections in one epoll set served by a single watcher thread. park() records a
 * socket in m_waiting, queues its deadline in m_order and arms a one-shot event; each time watch()
 * wakes, it collects sockets with events and those past their deadline, then acts on both lists
 * after releasing the lock. The mutex guards the map, the queue, the ticket counter and the stop
 * flag. forget() erases the map entry but leaves the queue entry, which takeOldest() later
 * discards by its ticket.
 */
#include "ConnectionLobby.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace devcloud {

ConnectionLobby::ConnectionLobby(std::chrono::milliseconds wait, std::size_t maxWaiting, Ready ready)
    : m_wait(wait)
    , m_maxWaiting(std::max<std::size_t>(1, maxWaiting))
    , m_ready(std::move(ready))
    , m_epoll(epoll_create1(EPOLL_CLOEXEC))
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_epoll < 0 || m_wake < 0)
        throw std::runtime_error("cannot watch connections");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    // Started last, since watch() uses the descriptors and the other members at once.
    m_watcher = std::thread([this] { watch(); });
}

ConnectionLobby::~ConnectionLobby()
{
    stop();
    ::close(m_wake);
    ::close(m_epoll);
}

void ConnectionLobby::close(int socket)
{
    shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

void ConnectionLobby::park(int socket, std::size_t requestsLeft)
{
    std::optional<int> dropped;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            close(socket);
            return;
        }
        // Room is made before the insertion, so the count stays within the maximum. The far-off
        // due time makes the oldest eligible however long it has left.
        if (m_waiting.size() >= m_maxWaiting)
            dropped = takeOldest(Clock::time_point::max());
        const std::uint64_t ticket = ++m_nextTicket;
        m_waiting[socket] = Waiting{requestsLeft, ticket};
        m_order.push_back(Queued{socket, ticket, Clock::now() + m_wait});
        // One event at most: the connection leaves the watch with it.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = socket;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event);
    }
    if (dropped)
        close(*dropped);
}

void ConnectionLobby::forget(int socket)
{
    m_waiting.erase(socket);
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
}

std::optional<int> ConnectionLobby::takeOldest(Clock::time_point dueBy)
{
    while (!m_order.empty()) {
        const Queued oldest = m_order.front();
        const auto it = m_waiting.find(oldest.socket);
        // Descriptor numbers are reused. If socket 7 is parked with ticket 1, handed over and
        // parked again with ticket 4, the entry (7, 1) must not expire the new wait.
        if (it == m_waiting.end() || it->second.ticket != oldest.ticket) {
            m_order.pop_front(); // handed over since
            continue;
        }
        // Deadlines rise along the queue, so when the first live entry is not due, no later one
        // is.
        if (oldest.until > dueBy)
            return std::nullopt;
        m_order.pop_front();
        forget(oldest.socket);
        return oldest.socket;
    }
    return std::nullopt;
}

std::size_t ConnectionLobby::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting.size();
}

void ConnectionLobby::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
    // Joined without the lock, which watch() needs in order to see m_stopped. The ready callback
    // must not call stop(), as the watcher would then join itself.
    m_watcher.join();
    std::lock_guard lock(m_mutex);
    for (const auto& [socket, waiting] : m_waiting) {
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
        close(socket);
    }
    m_waiting.clear();
    m_order.clear();
}

void ConnectionLobby::watch()
{
    std::array<epoll_event, 256> events;
    std::vector<std::pair<int, std::size_t>> ready;
    std::vector<int> expired;
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            if (!m_order.empty()) {
                // Rounded up so that the thread does not wake just short of the deadline and spin:
                // 0.4 ms left becomes 1 ms.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_order.front().until - Clock::now());
                timeout = int(std::max<std::int64_t>(0, left.count()));
            }
        }
        const int count = epoll_wait(m_epoll, events.data(), int(events.size()), timeout);
        ready.clear();
        expired.clear();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            // Events come before deadlines, so a connection that has sent something and is also
            // due gets served, not closed.
            for (int i = 0; i < count; ++i) {
                const int socket = events[std::size_t(i)].data.fd;
                const auto it = m_waiting.find(socket);
                if (socket == m_wake || it == m_waiting.end())
                    continue;
                ready.emplace_back(socket, it->second.requestsLeft);
                forget(socket);
            }
            const auto now = Clock::now();
            while (const auto due = takeOldest(now))
                expired.push_back(*due);
        }
        for (const int socket : expired)
            close(socket);
        for (const auto& [socket, left] : ready)
            m_ready(socket, left);
    }
}

} // namespace devcloud
