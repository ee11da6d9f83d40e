// CPU the whole program uses while nobody touches it, on a private X display
// (no tray: the status item lives in the menu bar), as a share of one core:
// - fresh install: an empty store, the guide's first step bouncing its arrow
//   above the project list. Goal: under 1.5 %, a quarter of the 6.5 % it
//   spun at while the bounce ran at the animation framework's frame rate;
// - timer running: a store with a project, the focus timer started and its
//   popover closed again by two clicks on the countdown in the menu bar, the
//   countdown changing every second. Goal: under 0.2 %.
// The program's CPU time over a minute of wall time, after the start has
// settled: the kernel's own count for the whole process (every thread, also
// those that ended meanwhile, in nanoseconds) plus what its children used.
// Each case is measured in several runs of its own; every run is printed with
// the machine's load beside it, and the median is judged. A loaded machine
// makes the same work cost more CPU time (caches, shared cores), so a run
// taken while the load exceeded the number of cores is marked as such, and a
// median made of such runs is reported as not judged rather than as met.
// Everything a run starts (the program and whatever it starts) is one process
// group, ended with the run.
//
//   build/bench/program_idle_bench [--seconds N] [--runs R]   (default 60 s, 3 runs a case)
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace {

// Nanoseconds the process has run on a CPU: all its threads, those that ended
// too, and its children that it waited for.
std::optional<double> cpuNanoseconds(qint64 pid)
{
    clockid_t clock;
    timespec spent{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return std::nullopt;
    double total = double(spent.tv_sec) * 1e9 + double(spent.tv_nsec);
    // Fields 16 and 17 of /proc/<pid>/stat (counted after the command's
    // closing parenthesis, which may itself hold spaces): the waited-for
    // children's user and system time, in clock ticks.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 14)
            total += (fields[13].toDouble() + fields[14].toDouble()) * 1e9 / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// The machine's load over the last minute, as /proc/loadavg gives it.
double loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

void waitMs(int ms)
{
    QThread::msleep(ms);
}

struct Case
{
    const char* name;
    bool withProject;
    bool startTimer;
    double goalPercent;
};

struct Run
{
    double percent = 0;
    // The load at the start and at the end of the measured minute.
    double loadBefore = 0;
    double loadAfter = 0;
};

// One run: starts the program on its own homes, lets it settle, starts the
// timer when asked, and measures. Nothing when something did not come up.
std::optional<Run> runOnce(const Case& c, int seconds, QString& failure)
{
    bench::ProgramSetting setting([&](const QString& dataHome) {
        if (!c.withProject)
            return; // the program makes its store
        auto store = bench::openProgramStore(dataHome);
        store->write([&] { bench::addProjectWithCards(*store, "Idle project", QDateTime::currentDateTimeUtc()); });
        store->close();
    });
    QProcess program;
    program.setProcessEnvironment(setting.env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that whatever the program starts ends with it.
    program.setChildProcessModifier([] { ::setpgid(0, 0); });
    program.start(quillmereExecutablePath(), QStringList{});
    if (!program.waitForStarted(5000)) {
        failure = "the program did not start";
        return std::nullopt;
    }
    const auto stop = [&] {
        ::kill(-pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
    };
    const std::optional<QString> window = setting.display->waitForWindow("Quillmere", 30000);
    if (!window) {
        failure = "the main window did not appear";
        stop();
        return std::nullopt;
    }
    waitMs(4000); // start-up, first paints, the store's first check
    if (c.startTimer) {
        // The countdown sits at the right end of the menu bar: a click starts
        // the timer and opens the popover, a second one closes the popover.
        const std::optional<QString> geometry = setting.display->xdotool({"getwindowgeometry", "--shell", *window});
        int width = 0;
        for (const QString& line : geometry.value_or(QString()).split('\n'))
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
        if (width <= 0) {
            failure = "the window's size could not be read";
            stop();
            return std::nullopt;
        }
        for (int click = 0; click < 2; ++click) {
            setting.display->xdotool({"mousemove", "--window", *window, QString::number(width - 30), "10"});
            setting.display->xdotool({"click", "1"});
            waitMs(1500);
        }
        // Away from every control, so that no hover stays.
        setting.display->xdotool({"mousemove", "--window", *window, "600", "500"});
        waitMs(2000);
    }
    Run run;
    run.loadBefore = loadAverage();
    const std::optional<double> before = cpuNanoseconds(program.processId());
    QElapsedTimer wall;
    wall.start();
    waitMs(seconds * 1000);
    const std::optional<double> after = cpuNanoseconds(program.processId());
    const double wallNs = double(wall.nsecsElapsed());
    run.loadAfter = loadAverage();
    const bool running = program.state() == QProcess::Running;
    stop();
    if (!before || !after || !running) {
        failure = "the program ended";
        return std::nullopt;
    }
    run.percent = 100.0 * (*after - *before) / wallNs;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmere");
    if (!XvfbDisplay::available()) {
        std::printf("program idle: skipped, Xvfb or xdotool is not installed\n");
        return 0;
    }
    const int cores = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const Case cases[] = {
        {"fresh install", false, false, 1.5},
        {"timer running", true, true, 0.2},
    };
    bool allMet = true;
    for (const Case& c : cases) {
        std::vector<Run> done;
        QString failure;
        for (int run = 0; run < runs; ++run) {
            if (const auto measured = runOnce(c, seconds, failure)) {
                done.push_back(*measured);
                std::printf("program idle, %s, run %d: %.3f %% of one core over %d s, load %.1f -> %.1f on %d cores%s\n",
                            c.name, run + 1, measured->percent, seconds, measured->loadBefore, measured->loadAfter,
                            cores, std::max(measured->loadBefore, measured->loadAfter) > cores ? " (busy machine)" : "");
                std::fflush(stdout);
            }
        }
        if (done.empty()) {
            std::printf("program idle, %s: no measurement (%s)\n", c.name, qPrintable(failure));
            allMet = false;
            continue;
        }
        std::sort(done.begin(), done.end(), [](const Run& a, const Run& b) { return a.percent < b.percent; });
        const Run& median = done[done.size() / 2];
        const bool busy = std::max(median.loadBefore, median.loadAfter) > cores;
        const bool met = median.percent < c.goalPercent;
        // A figure from a busy machine says nothing either way about the goal.
        allMet = allMet && (met || busy);
        std::printf("program idle, %s: %.3f %% of one core, median of %d runs of %d s (%.3f-%.3f; load %.1f on %d cores; "
                    "goal < %g %%) %s\n",
                    c.name, median.percent, int(done.size()), seconds, done.front().percent, done.back().percent,
                    std::max(median.loadBefore, median.loadAfter), cores, c.goalPercent,
                    busy ? (met ? "met, on a busy machine" : "NOT JUDGED, busy machine") : (met ? "met" : "MISSED"));
    }
    return allMet ? 0 : 1;
}
