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
#include "models/Records.h"
#include "services/RealmManager.h"
#include "support/SampleStore.h"
#include "support/DevCloudProcess.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

// Writes the large store with the program's own store classes, where the program
// will look for it under `dataHome`.
void prepareStore(const QString& dataHome)
{
    const QString dir = dataHome + "/Quillmere";
    QDir().mkpath(dir);
    store::StoreConfiguration c;
    c.path = dir + "/default.realm";
    c.schemaVersion = RealmManager::schemaVersion;
    c.schema = models::allRecordSchemas();
    auto store = store::Store::open(c);
    bench::fillSampleStore(*store, QDateTime::currentDateTimeUtc());
}

struct Setting
{
    QTemporaryDir home;
    QTemporaryDir runtime;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<DevCloudProcess> cloud;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Setting()
    {
        display = std::make_unique<XvfbDisplay>();
        cloud = std::make_unique<DevCloudProcess>();
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
        cloud->writeUserSettings();
        qputenv("XDG_CONFIG_HOME", oldConfig);
        prepareStore(home.filePath("data"));

        env.insert("DISPLAY", display->name());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Without a session bus as on a server; QUILLMERE_BENCH_BUS keeps the caller's.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_BENCH_BUS"))
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus"));
    }
};

Setting& setting()
{
    static Setting s;
    return s;
}

struct Launch
{
    double windowMs = -1;
    double appPathMs = -1;
    double rssMb = -1;
};

Launch launchOnce()
{
    Setting& s = setting();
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
    Setting& s = setting();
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmere");
    benchmark::Initialize(&argc, argv);
    if (!XvfbDisplay::available()) {
        std::cout << "startup_bench: skipped, Xvfb or xdotool is not installed" << std::endl;
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
