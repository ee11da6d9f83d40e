#pragma once

#include <QObject>

#include <csignal>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace platform {

// The signals that ask a desktop program to end (SIGTERM from a logout or a
// shutdown, SIGINT from a terminal, SIGHUP when the terminal or session goes),
// turned into a Qt signal on the thread that made this object, so that they
// end the program the way quitting from its menu does. The handler only
// writes the signal's number into a pipe, which is all a signal handler may
// safely do; the pipe's reading end wakes the event loop.
//
// One at a time per process; the previous handlers come back when it ends.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signals taken: SIGTERM, SIGINT, SIGHUP.
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

signals:
    // Once for each signal that arrived, in order.
    void received(int signalNumber);

private:
    void drain();

    int m_read = -1;
    int m_write = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(kSignals)] {};
};

} // namespace platform
