#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace devcloud {

// Connections that wait for their next request (a new one, or one kept
// alive) wait here, all of them watched by one thread, instead of each
// holding a worker: a connection gets a worker only once its peer has sent
// something (or hung up). One that sends nothing within its wait is closed.
// When `maxWaiting` wait already, the one that has waited longest is closed
// to make room, so silent peers cannot use up the process's files either.
// Every connection waits equally long, so the first parked is the first due.
class ConnectionLobby
{
public:
    using Clock = std::chrono::steady_clock;
    // Hands a connection whose peer has sent something to a worker, with the
    // number the connection was parked with.
    using Ready = std::function<void(int socket, std::size_t requestsLeft)>;

    ConnectionLobby(std::chrono::milliseconds wait, std::size_t maxWaiting, Ready ready);
    ~ConnectionLobby();
    ConnectionLobby(const ConnectionLobby&) = delete;
    ConnectionLobby& operator=(const ConnectionLobby&) = delete;

    // Waits up to the lobby's wait for the peer's next bytes; the lobby owns
    // the socket from now on until it hands it over. Once stopped, closes it at once.
    void park(int socket, std::size_t requestsLeft);
    // Closes every waiting connection; nothing is handed over after this returns.
    void stop();

    std::size_t waiting() const;

private:
    struct Waiting
    {
        std::size_t requestsLeft;
        std::uint64_t ticket;
    };
    // In the order parked, which is the order of their deadlines; an entry
    // whose ticket no longer matches its socket's is stale.
    struct Queued
    {
        int socket;
        std::uint64_t ticket;
        Clock::time_point until;
    };

    void watch();
    // Removes a connection from the watch (under the lock); the caller then owns its socket.
    void forget(int socket);
    // The oldest connection still waiting, taken off the watch (under the lock).
    std::optional<int> takeOldest(Clock::time_point dueBy);
    static void close(int socket);

    const std::chrono::milliseconds m_wait;
    const std::size_t m_maxWaiting;
    const Ready m_ready;
    const int m_epoll;
    const int m_wake; // an eventfd that ends the watch
    mutable std::mutex m_mutex;
    std::unordered_map<int, Waiting> m_waiting;
    std::deque<Queued> m_order;
    std::uint64_t m_nextTicket = 0;
    bool m_stopped = false;
    std::thread m_watcher;
};

} // namespace devcloud
