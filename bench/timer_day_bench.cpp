// Resident memory of the program over a working day with the focus timer
// running, the clock sped up through the program's own clock: the status item,
// the popover with its ring and the engine run as they would for eight hours,
// in a fraction of the time. Cases, each in a process of its own:
//   - an interval counting down, popover open / closed, with an X11 tray
//     (trayer) and without one (the item in the main window's menu bar);
//   - intervals ending and beginning again every simulated minute (the
//     end-of-interval steps, records stored in the real store).
// Goal: growth under 1 MB per simulated hour, measured from one minute after
// the first interval's end (which loads the alarm's audio back end once).
//
//   build/bench/timer_day_bench [--hours H] [--speed S]   (defaults: 8 h at 960 times)
//
// Xvfb and trayer come from scripts/install-deps; without Xvfb the cases run
// offscreen, without trayer the tray cases are skipped.

#include "app/DefaultsSetup.h"
#include "platform/NotificationCenter.h"
#include "platform/StatusItemMenuBar.h"
#include "services/NotificationNames.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmManager.h"
#include "services/RealmTimerStore.h"
#include "ui/timer/TimerPopover.h"

#include "support/TimerBench.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

constexpr double kGoalBytesPerHour = 1024.0 * 1024.0;

struct Options
{
    double hours = 8;
    double speed = 960;
    QString caseName; // set in a case's own process
};

qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

// One case in this process: prints "result <rss growth per hour> <heap growth per hour> <intervals>".
int runCase(const Options& options, int argc, char** argv)
{
    bench::TimerBenchApplication app(argc, argv);
    // A tray case measures the item in the tray: the tray must be there before
    // the item chooses where it shows.
    if (options.caseName.startsWith("tray")) {
        const QDeadlineTimer deadline(30000);
        while (!QSystemTrayIcon::isSystemTrayAvailable()) {
            if (deadline.hasExpired()) {
                std::fprintf(stderr, "no tray appeared\n");
                return 1;
            }
            QThread::msleep(50);
            QCoreApplication::processEvents();
        }
    }
    const bool cycling = options.caseName.startsWith("cycling");
    const bool popoverOpen = !options.caseName.endsWith("closed");
    bench::FastClock clock(options.speed);
    // Cycling: every length shortened to one minute, so that intervals end and
    // begin again all day.
    std::shared_ptr<TimerStore> store;
    if (cycling)
        store = std::make_shared<bench::AdjustedLengths>([](QMSettings& s) {
            s.work_interval = 1;
            s.short_break = 1;
            s.long_break = 1;
        });
    else
        store = std::make_shared<RealmTimerStore>();
    bench::TimerBenchServices services;
    const PomodoroTimerManager::Environment env = services.environment(store, clock);

    // The main window, whose menu bar holds the item where no tray does.
    QMainWindow window;
    window.setGeometry(0, 0, 1024, 728);
    window.menuBar()->addMenu("Window");
    window.show();
    platform::StatusBar::system().setMenuBar(window.menuBar());

    PomodoroTimerManager engine(env);
    engine.setupStatusItem();
    engine.loadSettings();
    engine.setTaskName("Benchmark");
    engine.startPomodoroTimer();
    if (!popoverOpen)
        engine.popover()->close();

    // Intervals begin again as soon as one has ended, like a user who resumes.
    int intervals = 0;
    auto resumeToken = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::intervalAdded, [&](const QVariant&) {
            ++intervals;
            QTimer::singleShot(0, qApp, [&] {
                engine.resumeTimer();
                if (popoverOpen && !engine.popover()->isShown())
                    engine.startPomodoroTimer();
            });
        });

    // The first interval's end loads what only an end needs (the alarm's audio
    // back end, the store's statements): the day is measured from one simulated
    // minute after that end, when the program has shown everything it will show.
    const int minuteMs = std::max(1, int(60000 / options.speed));
    const int dayMs = std::max(minuteMs + 1, int(options.hours * 3600000 / options.speed));
    qint64 rssStart = 0, heapStart = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    qint64 baselineAtMs = -1;
    auto baselineToken = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::intervalAdded, [&](const QVariant&) {
            if (baselineAtMs >= 0)
                return;
            baselineAtMs = sinceStart.elapsed() + minuteMs;
            QTimer::singleShot(minuteMs, qApp, [&] {
                malloc_trim(0);
                rssStart = bench::residentBytes();
                heapStart = heapInUse();
            });
        });
    // The course of the day, an hour at a time (printed by the case alone).
    QTimer hourly;
    QObject::connect(&hourly, &QTimer::timeout, qApp, [&] {
        malloc_trim(0);
        std::fprintf(stderr, "hour rss %lld heap %lld intervals %d\n", static_cast<long long>(bench::residentBytes()),
                     static_cast<long long>(heapInUse()), intervals);
    });
    hourly.start(std::max(1, int(3600000 / options.speed)));
    QTimer::singleShot(dayMs, qApp, &QCoreApplication::quit);
    QApplication::exec();
    malloc_trim(0);
    if (baselineAtMs < 0) {
        std::fprintf(stderr, "no interval ended during the day\n");
        return 1;
    }
    const double hours = double(sinceStart.elapsed() - baselineAtMs) * options.speed / 3600000.0;
    const double rssPerHour = double(bench::residentBytes() - rssStart) / hours;
    const double heapPerHour = double(heapInUse() - heapStart) / hours;
    std::fprintf(stderr, "result %.0f %.0f %d %s\n", rssPerHour, heapPerHour, intervals,
                 qPrintable(formatTime(engine.timeRemaining())));
    return 0;
}

struct CaseResult
{
    bool ran = false;
    double rssPerHour = 0;
    double heapPerHour = 0;
    int intervals = 0;
};

CaseResult runChild(const QString& self, const Options& options, const QString& name,
                    const QProcessEnvironment& env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own: whatever the case starts ends with it.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(self, {"--case", name, "--hours", QString::number(options.hours), "--speed",
                       QString::number(options.speed)});
    const qint64 group = child.processId();
    const int timeout = int(options.hours * 3600000 / options.speed) * 3 + 60000;
    const bool finished = child.waitForFinished(timeout);
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    if (!finished) {
        child.waitForFinished();
        return {};
    }
    for (const QByteArray& line : child.readAllStandardError().split('\n')) {
        if (!line.startsWith("result "))
            continue;
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 4)
            continue;
        return CaseResult{true, f[1].toDouble(), f[2].toDouble(), f[3].toInt()};
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc)
            options.hours = std::max(0.1, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--speed") == 0 && i + 1 < argc)
            options.speed = std::max(1.0, std::atof(argv[++i]));
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            options.caseName = QString::fromLocal8Bit(argv[++i]);
    }
    if (!options.caseName.isEmpty())
        return runCase(options, argc, argv);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No session bus: the item takes the tray or the menu bar, as under plain
    // X11. The address names a socket that is not there: with none at all the
    // bus library would autolaunch a bus on the display, which outlives the
    // benchmark and starts the desktop's services on request.
    const QTemporaryDir runtime;
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus"));
    env.insert("XDG_RUNTIME_DIR", runtime.path());

    std::unique_ptr<XvfbDisplay> display;
    QProcess trayer;
    if (XvfbDisplay::available()) {
        display = std::make_unique<XvfbDisplay>();
        env.insert("DISPLAY", display->name());
        env.insert("QT_QPA_PLATFORM", "xcb");
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }

    struct Case
    {
        const char* name;
        bool tray;
    };
    const Case cases[] = {{"menubar-open", false}, {"menubar-closed", false}, {"cycling-menubar-open", false},
                          {"tray-open", true},     {"tray-closed", true}};
    bool allMet = true;
    for (const Case& c : cases) {
        if (c.tray && trayer.state() == QProcess::NotRunning) {
            if (!display || QStandardPaths::findExecutable("trayer").isEmpty()) {
                std::printf("timer day, %-22s skipped (needs Xvfb and trayer)\n", c.name);
                continue;
            }
            QProcessEnvironment trayEnv = env;
            trayer.setProcessEnvironment(trayEnv);
            trayer.start("trayer", {"--edge", "top", "--align", "right", "--SetDockType", "true"});
            trayer.waitForStarted(5000);
        }
        const CaseResult r = runChild(self, options, c.name, env);
        if (!r.ran) {
            std::printf("timer day, %-22s FAILED to run\n", c.name);
            allMet = false;
            continue;
        }
        const bool met = r.rssPerHour < kGoalBytesPerHour;
        allMet = allMet && met;
        std::printf("timer day, %-22s resident %+8.1f kB/h, heap %+8.1f kB/h over a simulated day of %.0f hours, "
                    "%d intervals ended (goal < 1024 kB/h) %s\n",
                    c.name, r.rssPerHour / 1024.0, r.heapPerHour / 1024.0, options.hours, r.intervals,
                    met ? "met" : "MISSED");
    }
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        trayer.waitForFinished(3000);
    }
    return allMet ? 0 : 1;
}
