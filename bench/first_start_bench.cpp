// The first start on a large store (16 times the sample: 1,600,000 intervals,
// 160,000 tasks in 1,600 projects) against a start on the same store with its
// settings record already there. The first start makes that record, the
// store's first write, which waits for the check of the whole file; it must
// not hold up the window. Seen from outside on a private X display:
// - first_painted_ms (the iteration time): from starting the program until
//   its window stops changing (the Tasks page painted), on a fresh copy of
//   the store without settings;
// - again_painted_ms: the same with the settings present;
// - painted_ratio: the first over the second;
// - settings_made_ms: until the first start printed that it made the record;
// - first_read_MB, again_read_MB: what each start read of files (from the
//   page cache or the disk) until it was quit, 3 s after it painted. The
//   first start finds a fresh copy of the store, which it checks whole; it is
//   quit as a person quits it (Ctrl+Q), so the second finds the file as the
//   program closed it and reads only what it shows.
#include "support/ProgramSetting.h"
#include "support/SampleStore.h"
#include "support/WindowWatch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

constexpr int kTimes = 16;
constexpr double kSettleMs = 3000;

std::unique_ptr<bench::ProgramSetting> g_setting;
QString g_pristine; // the store as written, without settings

bench::ProgramSetting& setting()
{
    if (!g_setting) {
        g_setting = std::make_unique<bench::ProgramSetting>([](const QString& dataHome) {
            auto store = bench::openProgramStore(dataHome);
            for (int i = 0; i < kTimes; ++i)
                bench::fillSampleStore(*store, QDateTime::currentDateTimeUtc());
            const QString path = store->path();
            store->close();
            g_pristine = path + ".pristine";
            QFile::copy(path, g_pristine);
        });
    }
    return *g_setting;
}

QString storePath()
{
    return g_pristine.chopped(QStringLiteral(".pristine").size());
}

struct Start
{
    double paintedMs = -1;
    double settingsMs = -1;
    double readMb = -1;
    bool quitCleanly = false;
    QString output; // what the program printed
};

// The bytes a process has read from files so far, from /proc.
double readMegabytes(qint64 pid)
{
    QFile io(QString("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toDouble() / (1024.0 * 1024.0);
    }
    return -1;
}

Start startOnce()
{
    bench::ProgramSetting& s = setting();
    Start result;
    bench::WindowWatch watch(s.display->name());
    if (!watch.isConnected())
        return result;
    QProcess program;
    program.setProcessEnvironment(s.env);
    program.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // The program prints a line per project as it starts, more than a pipe
    // holds on this store: its output is read all along, or it stops writing
    // before its window shows.
    const auto readOutput = [&] {
        program.waitForReadyRead(0);
        while (program.canReadLine()) {
            const QByteArray line = program.readLine();
            if (line.startsWith("Project: "))
                continue;
            result.output += QString::fromUtf8(line);
            if (result.settingsMs < 0 && line.startsWith("Default QMSettings created successfully."))
                result.settingsMs = clock.nsecsElapsed() / 1e6;
        }
    };
    clock.start();
    program.start(quillmereExecutablePath(), QStringList{});
    if (!program.waitForStarted(5000))
        return result;
    if (const auto mapped = watch.waitForMapped("Quillmere", clock, 60000, readOutput)) {
        result.output += QString("mapped at %1 ms\n").arg(*mapped);
        if (const auto settled = watch.settledAt(clock, *mapped + kSettleMs, 4, readOutput))
            result.paintedMs = *settled;
    }
    const QDeadlineTimer deadline(20000);
    while (result.settingsMs < 0 && !deadline.hasExpired() && program.state() == QProcess::Running) {
        readOutput();
        if (result.paintedMs >= 0 && clock.elapsed() > result.paintedMs + 10000)
            break;
        QThread::msleep(5);
    }
    result.readMb = readMegabytes(program.processId());
    if (const auto window = s.display->waitForWindow("Quillmere", 1000)) {
        // Typed through the X server's test extension: Qt ignores keys sent to a window.
        s.display->xdotool({"windowfocus", "--sync", *window});
        s.display->xdotool({"key", "ctrl+q"});
        const QDeadlineTimer quitting(15000);
        while (program.state() == QProcess::Running && !quitting.hasExpired()) {
            readOutput();
            program.waitForFinished(20);
        }
        result.quitCleanly = program.state() == QProcess::NotRunning;
    }
    if (program.state() == QProcess::Running) {
        program.kill();
        program.waitForFinished();
    }
    return result;
}

void freshStoreWithoutSettings()
{
    const QString path = storePath();
    for (const char* suffix : {"", "-wal", "-shm", "-closed"})
        QFile::remove(path + suffix);
    QFile::copy(g_pristine, path);
}

void BM_FirstStartOfALargeStore(benchmark::State& state)
{
    setting();
    // Once to warm the file cache and the program's own files.
    freshStoreWithoutSettings();
    startOnce();
    Start first;
    Start again;
    for (auto _ : state) {
        freshStoreWithoutSettings();
        first = startOnce();
        again = startOnce();
        if (first.paintedMs < 0 || again.paintedMs < 0) {
            std::cerr << "first start:\n" << first.output.toStdString() << "again:\n" << again.output.toStdString();
            state.SkipWithError("the window did not appear");
            return;
        }
        state.SetIterationTime(first.paintedMs / 1000.0);
    }
    state.counters["first_painted_ms"] = first.paintedMs;
    state.counters["again_painted_ms"] = again.paintedMs;
    state.counters["painted_ratio"] = first.paintedMs / again.paintedMs;
    state.counters["settings_made_ms"] = first.settingsMs;
    state.counters["first_read_MB"] = first.readMb;
    state.counters["again_read_MB"] = again.readMb;
    if (!first.quitCleanly)
        std::cerr << "the first start did not quit on Ctrl+Q; the second found the file in doubt\n";
    state.counters["file_MB"] = double(QFileInfo(g_pristine).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FirstStartOfALargeStore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runProgramBenchmarks(argc, argv, "first_start_bench", [] {
        if (!g_pristine.isEmpty())
            QFile::remove(g_pristine);
        g_setting.reset();
    });
}
