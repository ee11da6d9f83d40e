// Start-up of the whole program on a private X display against a large local
// store (10,000 tasks in 100 projects, 100,000 intervals), side by side in each
// run with a bare Qt Widgets window of the same size, the floor of our stack:
// - bare_window_ms: from starting the bare window's process until it is mapped;
//   text_window_ms: the same with a menu and a line of text (text_window_ratio:
//   the program's main window over it);
// - window_ms (the iteration time): the same for the program's main window;
// - tasks_painted_ms: until the program's window stops changing, the Tasks
//   page with the first project's tasks painted;
// - window_ratio and painted_ratio: the two over bare_window_ms.
// Both are seen from outside, by asking the X server (the program itself is not
// changed for this). With QUILLMERE_BENCH_FRESH_BUS=1 each start, the bare
// window's too, gets a session bus of its own (dbus-run-session), on which the
// desktop portal, where installed, is not yet running: the first start after a
// login; everything that a start's session started ends with it. `rss_MB` is
// the program's resident memory once the
// start-up has finished (after the notification permission answer, the last
// launch step), and `app_path_ms` the time until it printed "App Path: " (the
// end of its launch sequence).
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"
#include "support/WindowWatch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace {

// Made on first use, gone before the application object.
std::unique_ptr<bench::ProgramSetting> g_setting;

// The large store, written with the program's own store classes where the
// program will look for it.
bench::ProgramSetting& setting()
{
    if (!g_setting)
        g_setting = std::make_unique<bench::ProgramSetting>([](const QString& dataHome) {
            bench::fillSampleStore(*bench::openProgramStore(dataHome), QDateTime::currentDateTimeUtc());
        });
    return *g_setting;
}

// The program and its arguments as started: under a fresh session bus of its
// own when asked for.
std::pair<QString, QStringList> command(const QString& executable, const QStringList& arguments)
{
    if (qEnvironmentVariableIntValue("QUILLMERE_BENCH_FRESH_BUS") != 1)
        return {executable, arguments};
    return {QStringLiteral("dbus-run-session"), QStringList{"--", executable} + arguments};
}

// The program's own process: under a session of its own, the session's child
// that is not its bus.
qint64 programPid(qint64 started)
{
    if (qEnvironmentVariableIntValue("QUILLMERE_BENCH_FRESH_BUS") != 1)
        return started;
    QFile children(QString("/proc/%1/task/%1/children").arg(started));
    if (!children.open(QIODevice::ReadOnly))
        return started;
    for (const QByteArray& child : children.readAll().split(' ')) {
        const QString exe = QFile::symLinkTarget(QString("/proc/%1/exe").arg(QString::fromLatin1(child)));
        if (!child.trimmed().isEmpty() && !exe.endsWith("dbus-daemon"))
            return child.trimmed().toLongLong();
    }
    return started;
}

// Ends a start and everything it started. Under a session of its own the
// program goes first: the session then ends its bus, and the services the bus
// started (the desktop portal and the document portal with its file-system
// mount) see the bus go and end as they would at a logout, the mount
// included. What is left of the group after a while is killed, and a mount
// left behind is taken down.
void endGroup(QProcess& program)
{
    const pid_t group = pid_t(program.processId());
    if (group <= 0)
        return;
    ::kill(pid_t(programPid(group)), SIGKILL);
    const QDeadlineTimer deadline(5000);
    while (::kill(-group, 0) == 0 && !deadline.hasExpired()) {
        program.waitForFinished(20);
        QThread::msleep(20);
    }
    ::kill(-group, SIGKILL);
    program.waitForFinished();
    const QString documents = setting().env.value("XDG_RUNTIME_DIR") + "/doc";
    QFile mounts("/proc/self/mounts");
    if (mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(" " + documents.toUtf8() + " "))
        QProcess::execute("fusermount3", {"-u", "-z", documents});
}

struct Launch
{
    double windowMs = -1;
    double paintedMs = -1;
    double rssMb = -1;
};

// How long the picture is watched after the window is mapped: far longer than
// painting the page takes.
constexpr double kSettleMs = 1500;

// Starts a program, waits for its window of the title given and for its
// picture to settle; with `untilLine`, also for that line before measuring
// its memory. The program is stopped afterwards.
Launch launchOnce(const QString& executable, const QStringList& arguments, const QString& title,
                  const QString& untilLine = {})
{
    bench::ProgramSetting& s = setting();
    Launch result;
    bench::WindowWatch watch(s.display->name());
    if (!watch.isConnected())
        return result;
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    // A session run in its own group, so that its bus and what the bus started end with it.
    program.setChildProcessModifier([] { ::setpgid(0, 0); });
    const auto [started, startArguments] = command(executable, arguments);
    QElapsedTimer clock;
    clock.start();
    program.start(started, startArguments);
    if (!program.waitForStarted(5000))
        return result;
    if (const auto mapped = watch.waitForMapped(title, clock, 20000)) {
        result.windowMs = *mapped;
        if (const auto settled = watch.settledAt(clock, *mapped + kSettleMs))
            result.paintedMs = *settled;
    }
    if (!untilLine.isEmpty()) {
        QStringList lines;
        const QDeadlineTimer deadline(10000);
        while (!std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(untilLine); })
               && !deadline.hasExpired() && program.state() == QProcess::Running) {
            program.waitForReadyRead(20);
            while (program.canReadLine())
                lines.append(QString::fromUtf8(program.readLine()).trimmed());
        }
        result.rssMb = bench::residentMb(programPid(program.processId()));
    }
    endGroup(program);
    return result;
}

QString bareWindowPath()
{
    return QCoreApplication::applicationDirPath() + "/bare_qt_window";
}

// The time to the "App Path: " line, read as it is printed.
double appPathOnce()
{
    bench::ProgramSetting& s = setting();
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    program.setChildProcessModifier([] { ::setpgid(0, 0); });
    const auto [started, startArguments] = command(quillmereExecutablePath(), {});
    QElapsedTimer clock;
    clock.start();
    program.start(started, startArguments);
    double ms = -1;
    const QDeadlineTimer deadline(20000);
    while (ms < 0 && !deadline.hasExpired() && program.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        while (program.canReadLine())
            if (program.readLine().startsWith("App Path: ")) {
                ms = clock.nsecsElapsed() / 1e6;
                break;
            }
    }
    endGroup(program);
    return ms;
}

void BM_StartupBesideABareWindow(benchmark::State& state)
{
    static bool warmed = false;
    if (!warmed) {
        // The first runs make the default settings and warm the file cache.
        launchOnce(bareWindowPath(), {"--text"}, "Bare Qt window");
        launchOnce(quillmereExecutablePath(), {}, "Quillmere");
        warmed = true;
    }
    Launch bare;
    Launch withText;
    Launch program;
    for (auto _ : state) {
        bare = launchOnce(bareWindowPath(), {}, "Bare Qt window");
        withText = launchOnce(bareWindowPath(), {"--text"}, "Bare Qt window");
        program = launchOnce(quillmereExecutablePath(), {}, "Quillmere", "Notification permission ");
        if (bare.windowMs < 0 || withText.windowMs < 0 || program.windowMs < 0) {
            state.SkipWithError("a window did not appear");
            return;
        }
        state.SetIterationTime(program.windowMs / 1000.0);
    }
    state.counters["bare_window_ms"] = bare.windowMs;
    state.counters["text_window_ms"] = withText.windowMs;
    state.counters["text_window_ratio"] = program.windowMs / withText.windowMs;
    state.counters["tasks_painted_ms"] = program.paintedMs;
    state.counters["window_ratio"] = program.windowMs / bare.windowMs;
    state.counters["painted_ratio"] = program.paintedMs / bare.windowMs;
    state.counters["rss_MB"] = program.rssMb;
    state.counters["app_path_ms"] = appPathOnce();
}
BENCHMARK(BM_StartupBesideABareWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runProgramBenchmarks(argc, argv, "startup_bench", [] { g_setting.reset(); });
}
