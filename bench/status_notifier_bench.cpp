// The status item over the StatusNotifierItem protocol during one hour of a
// running interval, the clock sped up through the program's own clock: the
// D-Bus messages the item sends (a label change a second, the icon only when
// the phase changes) and the CPU it costs, as a share of one core over the
// hour. Goal: under 0.1 % of a core.
//
//   build/bench/status_notifier_bench [--speed S]   (default 60: the hour in a minute)
//
// It runs itself again under dbus-run-session, with a test watcher and host on
// that private bus; the popover stays closed, as while the user works.

#include "platform/StatusItem.h"
#include "platform/StatusNotifierItem.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmManager.h"
#include "services/RealmTimerStore.h"
#include "ui/timer/TimerPopover.h"

#include "support/TestStatusNotifierWatcher.h"
#include "support/TimerBench.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

int runOnPrivateBus(double speed, int argc, char** argv)
{
    bench::TimerBenchApplication app(argc, argv);

    TestStatusNotifierWatcher watcher;
    if (!watcher.start()) {
        std::printf("status notifier: the test watcher could not take its name\n");
        return 1;
    }
    bench::FastClock clock(speed);
    bench::TimerBenchServices services;
    // An hour of work.
    auto store = std::make_shared<bench::AdjustedLengths>([](QMSettings& s) { s.work_interval = 60; });
    PomodoroTimerManager engine(services.environment(store, clock));
    engine.setupStatusItem();
    platform::StatusNotifierItem* item = engine.statusBarItem()->statusNotifierItem();
    if (!testsupport::waitFor([&] { return item->state() == platform::StatusNotifierItem::State::Registered; })) {
        std::printf("status notifier: the item did not register\n");
        return 1;
    }
    engine.loadSettings();
    engine.setTaskName("Benchmark");
    engine.startPomodoroTimer();
    engine.popover()->close();
    testsupport::spin(200); // the start's signals reach the host before counting begins

    const quint64 sentBefore = item->messagesSent();
    const int iconsBefore = watcher.newIcons;
    const double cpuBefore = bench::processCpuSeconds();
    // The hour, less its last second so that the interval's end stays out of
    // it: checked on the simulated clock, right after each of its ticks, and
    // the clock stops there so that no later tick (the interval's end) comes.
    clock.afterEachFire([&] {
        if (engine.timeRemaining() <= 1) {
            clock.freeze();
            QCoreApplication::quit();
        }
    });
    QApplication::exec();
    const double cpu = bench::processCpuSeconds() - cpuBefore;
    // The last signals reach the host.
    testsupport::spin(200);

    const quint64 sent = item->messagesSent() - sentBefore;
    const double share = 100.0 * cpu / 3599.0;
    const bool met = share < 0.1 && watcher.newIcons == iconsBefore;
    std::printf("status notifier, one hour: %llu messages sent (%lld labels, %d tool tips, %d icons)\n",
                static_cast<unsigned long long>(sent), static_cast<long long>(watcher.labels.size()),
                watcher.newToolTips, watcher.newIcons - iconsBefore);
    std::printf("status notifier, one hour: %.4f %% of one core (goal < 0.1 %%, no icon resent) %s\n", share,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    double speed = 60;
    bool inner = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc)
            speed = std::max(1.0, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--on-private-bus") == 0)
            inner = true;
    }
    if (inner) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return runOnPrivateBus(speed, argc, argv);
    }

    QCoreApplication app(argc, argv);
    const QString runSession = QStandardPaths::findExecutable("dbus-run-session");
    if (runSession.isEmpty()) {
        std::printf("status notifier: skipped (needs dbus-run-session)\n");
        return 0;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    child.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own: the session, its bus and what the bus started end
    // together if the run has to be stopped.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(runSession, {"--", QCoreApplication::applicationFilePath(), "--on-private-bus", "--speed",
                             QString::number(speed)});
    if (!child.waitForStarted(10000)) {
        std::printf("status notifier: dbus-run-session did not start\n");
        return 1;
    }
    const pid_t group = pid_t(child.processId());
    if (!child.waitForFinished(int(3600000 / speed) * 3 + 60000)) {
        ::kill(-group, SIGKILL);
        child.waitForFinished();
        std::printf("status notifier: did not finish\n");
        return 1;
    }
    // Whatever the bus started and left behind goes too.
    ::kill(-group, SIGKILL);
    return child.exitCode();
}
