// CPU used by the program while it sits idle with the focus timer counting
// down: once with the timer popover open (ring and label refreshing), once with
// it closed (only the status item changes). Goals: under 1 % and under 0.2 % of
// one core, measured as process CPU time over the wall time.
//
//   build/bench/timer_idle_bench [--seconds N]     (default 60 s per case; `make bench` runs it)
//
// The engine runs with the real store manager on a fresh store, the real status
// item, popover, ring, clock and audio; user notifications and the hosted
// clients are stand-ins, since no interval ends during the measurement.

#include "app/DefaultsSetup.h"
#include "cloud/HostedAuth.h"
#include "cloud/RealtimeDatabase.h"
#include "platform/Clock.h"
#include "platform/UserNotificationCenter.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmManager.h"
#include "services/RealmTimerStore.h"
#include "ui/timer/TimerPopover.h"

#include "support/TimerBench.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// Runs the event loop for the wall time and gives the CPU share of one core, in percent.
double measure(int seconds)
{
    QElapsedTimer wall;
    const double cpuBefore = bench::processCpuSeconds();
    wall.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    return 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
    }
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    bench::TimerBenchApplication app(argc, argv);
    bench::TimerBenchServices services;
    PomodoroTimerManager engine(services.environment(std::make_shared<RealmTimerStore>(), platform::Clock::system()));
    engine.setupStatusItem();
    engine.loadSettings();
    engine.setTaskName("Benchmark");
    engine.startPomodoroTimer();

    // Let the first layout, painting and font loading settle before measuring.
    QTimer::singleShot(2000, qApp, &QCoreApplication::quit);
    QApplication::exec();

    const double open = measure(seconds);
    engine.popover()->close();
    const double closed = measure(seconds);

    const bool openMet = open < 1.0;
    const bool closedMet = closed < 0.2;
    std::printf("timer idle, popover open:   %.3f %% of one core over %d s (goal < 1 %%) %s\n", open, seconds,
                openMet ? "met" : "MISSED");
    std::printf("timer idle, popover closed: %.3f %% of one core over %d s (goal < 0.2 %%) %s\n", closed, seconds,
                closedMet ? "met" : "MISSED");
    std::printf("platform: %s, time remaining at the end: %s\n", qPrintable(QApplication::platformName()),
                qPrintable(formatTime(engine.timeRemaining())));
    return openMet && closedMet ? 0 : 1;
}
