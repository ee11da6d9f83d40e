// CPU the whole program uses while nobody touches it, on a private X display
// (no tray: the status item lives in the menu bar), as a share of one core:
// - fresh install: an empty store, the guide's first step bouncing its arrow
//   above the project list. Goal: under 1.5 %, a quarter of the 6.5 % it
//   spun at while the bounce ran at the animation framework's frame rate;
// - timer running: a store with a project, the focus timer started and its
//   popover closed again by two clicks on the countdown in the menu bar, the
//   countdown changing every second. Goal: under 0.2 %.
// The program's CPU time (all its threads, from /proc/<pid>/task/*/schedstat)
// over the wall time, after the start has settled; each case is measured in
// several runs of its own and the median is reported and judged, since the
// machine may be shared.
//
//   build/bench/program_idle_bench [--seconds N] [--runs R]   (default 20 s, 3 runs a case)
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Nanoseconds the process's threads have run on a CPU.
std::optional<double> cpuNanoseconds(qint64 pid)
{
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    if (!tasks.exists())
        return std::nullopt;
    double total = 0;
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(thread + "/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble();
    }
    return total;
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

// One run: starts the program on its own homes, lets it settle, starts the
// timer when asked, and measures. Nothing when something did not come up.
std::optional<double> runOnce(const Case& c, int seconds, QString& failure)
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
    program.start(quillmereExecutablePath(), QStringList{});
    if (!program.waitForStarted(5000)) {
        failure = "the program did not start";
        return std::nullopt;
    }
    const auto stop = [&] {
        program.kill();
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
    const std::optional<double> before = cpuNanoseconds(program.processId());
    QElapsedTimer wall;
    wall.start();
    waitMs(seconds * 1000);
    const std::optional<double> after = cpuNanoseconds(program.processId());
    const double wallNs = double(wall.nsecsElapsed());
    stop();
    if (!before || !after) {
        failure = "the program ended";
        return std::nullopt;
    }
    return 100.0 * (*after - *before) / wallNs;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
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
    const Case cases[] = {
        {"fresh install", false, false, 1.5},
        {"timer running", true, true, 0.2},
    };
    bool allMet = true;
    for (const Case& c : cases) {
        std::vector<double> shares;
        QString failure;
        for (int run = 0; run < runs; ++run) {
            if (const auto share = runOnce(c, seconds, failure))
                shares.push_back(*share);
        }
        if (shares.empty()) {
            std::printf("program idle, %s: no measurement (%s)\n", c.name, qPrintable(failure));
            allMet = false;
            continue;
        }
        std::sort(shares.begin(), shares.end());
        const double median = shares[shares.size() / 2];
        const bool met = median < c.goalPercent;
        allMet = allMet && met;
        QStringList each;
        for (double s : shares)
            each.append(QString::number(s, 'f', 3));
        std::printf("program idle, %s: %.3f %% of one core, median of %d runs of %d s (%s; goal < %g %%) %s\n", c.name,
                    median, int(shares.size()), seconds, qPrintable(each.join(", ")), c.goalPercent,
                    met ? "met" : "MISSED");
    }
    return allMet ? 0 : 1;
}
