// Start-up of the whole program on a private X display against a large local
// store (10,000 tasks in 100 projects, 100,000 intervals): the time from starting
// the process until its main window is mapped, and its resident memory once the
// start-up has finished (after the notification permission answer, the last
// launch step).
//
// "Window shown" is seen from outside: xdotool is polled (every ~2 ms) for a
// visible window titled "Quillmere"; the program itself is not changed for this.
// The counter `app_path_ms` is the time until the program printed "App Path: "
// (the end of its launch sequence), for comparison.
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>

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

struct Launch
{
    double windowMs = -1;
    double appPathMs = -1;
    double rssMb = -1;
};

Launch launchOnce()
{
    bench::ProgramSetting& s = setting();
    Launch result;
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    QStringList lines;
    auto readLines = [&] {
        while (program.canReadLine())
            lines.append(QString::fromUtf8(program.readLine()).trimmed());
    };
    auto linePrinted = [&](const QString& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
    };

    QElapsedTimer clock;
    clock.start();
    program.start(quillmereExecutablePath(), QStringList{});
    if (!program.waitForStarted(5000))
        return result;
    if (const auto window = s.display->waitForWindow("Quillmere", 20000))
        result.windowMs = clock.nsecsElapsed() / 1e6;

    // The launch lines, read afterwards: the time the program printed "App Path: "
    // is only known to the reader, so it is measured separately below.
    const QDeadlineTimer deadline(10000);
    while (!linePrinted("Notification permission ") && !deadline.hasExpired() && program.state() == QProcess::Running) {
        program.waitForReadyRead(20);
        readLines();
    }
    result.rssMb = bench::residentMb(program.processId());
    program.kill();
    program.waitForFinished();
    return result;
}

// The time to the "App Path: " line, read as it is printed (no window polling
// in between, which would delay the reading).
double appPathOnce()
{
    bench::ProgramSetting& s = setting();
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    program.start(quillmereExecutablePath(), QStringList{});
    double ms = -1;
    const QDeadlineTimer deadline(20000);
    while (ms < 0 && !deadline.hasExpired() && program.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        while (program.canReadLine())
            if (program.readLine().startsWith("App Path: ")) {
                ms = clock.nsecsElapsed() / 1e6;
                break;
            }
    }
    program.kill();
    program.waitForFinished();
    return ms;
}

void BM_StartupToMainWindow(benchmark::State& state)
{
    static bool warmed = false;
    if (!warmed) {
        // The first run makes the default settings and warms the file cache.
        launchOnce();
        warmed = true;
    }
    Launch last;
    for (auto _ : state) {
        last = launchOnce();
        if (last.windowMs < 0) {
            state.SkipWithError("the main window did not appear");
            return;
        }
        state.SetIterationTime(last.windowMs / 1000.0);
    }
    state.counters["rss_MB"] = last.rssMb;
    state.counters["app_path_ms"] = appPathOnce();
}
BENCHMARK(BM_StartupToMainWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runProgramBenchmarks(argc, argv, "startup_bench", [] { g_setting.reset(); });
}
