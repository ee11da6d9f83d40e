/*
 * Carries signals from the handler to the event loop through a pipe: the handler writes one byte,
 * the notifier wakes the loop, and draining emits one Qt signal per byte. The handler finds the
 * pipe through a process-wide descriptor, which also marks that an instance is alive.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Where the handler writes: the one thing a signal handler can reach.
std::atomic<int> writeEnd{-1};

void onSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code might be about to check.
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds enough to wake the loop.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking ends keep the handler from stalling on a full pipe and let drain() stop once
    // the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Unable to make the pipe for termination signals");
    m_read = fds[0];
    m_write = fds[1];
    int expected = -1;
    // Succeeds only while no other instance holds the slot. The destructor does not run after a
    // throw here, so both ends are closed by hand.
    if (!writeEnd.compare_exchange_strong(expected, m_write)) {
        ::close(m_read);
        ::close(m_write);
        throw std::logic_error("Termination signals are already taken in this process");
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_read, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Lets many interrupted system calls resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    // The old handlers return first, so no new signal heads for the pipe while it is taken down;
    // the notifier goes before the descriptor it watches.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    writeEnd.store(-1);
    m_notifier.reset();
    ::close(m_read);
    ::close(m_write);
}

void TerminationSignals::drain()
{
    unsigned char bytes[64];
    for (;;) {
        const ssize_t got = ::read(m_read, bytes, sizeof bytes);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            emit received(bytes[i]);
    }
}

} // namespace platform
