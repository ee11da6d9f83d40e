// Opening the large store file (100,000 intervals, 10,000 tasks in 100
// projects) and one 16 times as large:
// - a file in doubt (a fresh copy, never closed by the store): what the
//   opening thread waits for, a write right after the open (a project with
//   its four cards), and the check of the whole file that runs beside them
//   (SQLite's quick_check on a connection of its own);
// - the same file opened again after the store closed it cleanly: what is
//   read of it (the bytes the process reads, cached or not) and how long
//   the open and the first reads take;
// - opens while another program commits to the file and truncates its log
//   all along: how many are refused.
#include "services/RealmManager.h"
#include "support/SampleStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace {

using bench::Shape;

store::StoreConfiguration configurationAt(const QString& path)
{
    store::StoreConfiguration c;
    c.path = path;
    c.schemaVersion = RealmManager::schemaVersion;
    c.schema = models::allRecordSchemas();
    return c;
}

// The sample written once and closed, so that the file alone is the store.
struct SampleFile
{
    QTemporaryDir dir;
    QString path = dir.filePath("sample.realm");

    SampleFile(Shape shape, int times)
    {
        auto store = store::Store::open(configurationAt(path));
        for (int i = 0; i < times; ++i)
            bench::fillSampleStore(*store, QDate::currentDate().addDays(1).startOfDay(), i == 0 ? 1000 : 0, shape);
        store->close();
    }
};

SampleFile& sample(Shape shape, int times = 1)
{
    static SampleFile sparse(Shape::Sparse, 1);
    static SampleFile dense(Shape::Dense, 1);
    static SampleFile large(Shape::Sparse, 16);
    if (times == 16)
        return large;
    return shape == Shape::Sparse ? sparse : dense;
}

// The bytes this process has read from files so far, from the page cache or the disk.
double bytesRead()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toDouble();
    }
    return 0;
}

void addProject(store::Store& store)
{
    store.write([&] { bench::addProjectWithCards(store, "Added right after the open", QDateTime::currentDateTimeUtc()); });
}

void BM_OpenAFileInDoubt(benchmark::State& state, Shape shape, int times)
{
    const SampleFile& file = sample(shape, times);
    double openMs = 0, writeMs = 0, checkMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.realm");
        QFile::copy(file.path, path);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto store = store::Store::open(configurationAt(path));
        openMs += clock.nsecsElapsed() / 1e6;
        if (!store->checksWholeFile()) {
            state.SkipWithError("a copy was not checked");
            break;
        }
        const qint64 beforeWrite = clock.nsecsElapsed();
        addProject(*store);
        writeMs += (clock.nsecsElapsed() - beforeWrite) / 1e6;
        if (store->checkIntegrity()) {
            state.SkipWithError("the sample file was found damaged");
            break;
        }
        checkMs += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        store->close();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = benchmark::Counter(openMs, benchmark::Counter::kAvgIterations);
    state.counters["write_after_open_ms"] = benchmark::Counter(writeMs, benchmark::Counter::kAvgIterations);
    state.counters["open_and_check_ms"] = benchmark::Counter(checkMs, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = double(QFileInfo(file.path).size()) / (1024.0 * 1024.0);
}

// The file closed cleanly by the store, opened again: what the open reads
// (and what it reads with the project list, the first page's read), then a
// write and a clean close.
void BM_OpenAgainAfterACleanClose(benchmark::State& state, Shape shape, int times)
{
    const SampleFile& file = sample(shape, times);
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.realm");
    QFile::copy(file.path, path);
    {
        auto first = store::Store::open(configurationAt(path));
        first->checkIntegrity(); // checked once, then closed cleanly
        first->close();
    }
    double openMb = 0, firstReadMb = 0, openMs = 0;
    for (auto _ : state) {
        const double before = bytesRead();
        QElapsedTimer clock;
        clock.start();
        auto store = store::Store::open(configurationAt(path));
        openMs += clock.nsecsElapsed() / 1e6;
        openMb += (bytesRead() - before) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(store->objects<QMProject>().size());
        firstReadMb += (bytesRead() - before) / (1024.0 * 1024.0);
        if (store->checksWholeFile()) {
            state.SkipWithError("a file closed cleanly was checked again");
            break;
        }
        addProject(*store);
        state.PauseTiming();
        store->close();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = benchmark::Counter(openMs, benchmark::Counter::kAvgIterations);
    state.counters["open_read_MB"] = benchmark::Counter(openMb, benchmark::Counter::kAvgIterations);
    state.counters["with_projects_read_MB"] = benchmark::Counter(firstReadMb, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// Opens while another connection commits to the file and truncates its log
// in a loop (a commit and a checkpoint every millisecond or so): every open
// of the sound file must succeed; `refused` counts those that did not.
void BM_OpenWhileAnotherProgramTruncatesTheLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.realm");
    store::Store::open(configurationAt(path))->close();
    std::atomic<bool> stop{false};
    std::thread other([&] {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        while (!stop) {
            sqlite3_exec(db, "INSERT INTO QMGoal (_id, partition_key) VALUES (lower(hex(randomblob(12))), '')", nullptr, nullptr,
                         nullptr);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sqlite3_close(db);
    });
    int refused = 0, opens = 0;
    for (auto _ : state) {
        ++opens;
        try {
            store::Store::open(configurationAt(path))->close();
        } catch (const store::StoreError& e) {
            ++refused;
            state.SetLabel(e.description().toStdString());
        }
    }
    stop = true;
    other.join();
    state.counters["opens"] = opens;
    state.counters["refused"] = refused;
}

// The same with the writer in a process of its own, as another program is
// (a commit and a truncation of the log every millisecond or so): they may
// fall between any two reads of an open. `refused` must stay 0.
void BM_OpenWhileAnotherProcessTruncatesTheLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.realm");
    store::Store::open(configurationAt(path))->close();
    const pid_t writer = fork();
    if (writer == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        for (;;) {
            sqlite3_exec(db, "INSERT INTO QMGoal (_id, partition_key) VALUES (lower(hex(randomblob(12))), '')", nullptr, nullptr,
                         nullptr);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
            ::usleep(1000);
        }
    }
    int refused = 0, opens = 0, damaged = 0;
    for (auto _ : state) {
        ++opens;
        try {
            store::Store::open(configurationAt(path))->close();
        } catch (const store::StoreError& e) {
            ++refused;
            // Called damaged or unreadable, where the file is sound.
            if (!e.description().contains("in use by another program"))
                ++damaged;
            state.SetLabel(e.description().toStdString());
        }
    }
    state.counters["refused_damaged_or_unreadable"] = damaged;
    ::kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    state.counters["opens"] = opens;
    state.counters["refused"] = refused;
}

// Short sessions one after another on the large store, first copied (so in
// doubt): each opens the store, writes projects with their cards in small
// commits (a few hundred kilobytes of log each, on a file this large), and is
// ended 30 ms to 3 s after its start, by a kill or by closing the store. The
// log must not keep growing, nor the open get slower with it;
// `checked_sessions` counts the opens that checked the whole file.
void BM_ShortSessionsOnALargeStore(benchmark::State& state, bool killed)
{
    const SampleFile& file = sample(Shape::Sparse, 16);
    QTemporaryDir dir;
    const QString path = dir.filePath("copy.realm");
    QFile::copy(file.path, path);
    std::srand(7);
    double maxLogMb = 0, lastOpenMs = 0;
    int sessions = 0, checkedSessions = 0;
    for (auto _ : state) {
        const int lifeMs = 30 + std::rand() % 2970;
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            break;
        const pid_t session = fork();
        if (session == 0) {
            ::close(pipeFds[0]);
            // Each session a child of this process: move its ids past its elder siblings'.
            for (int i = 0; i < (sessions + 1) * 10000; ++i)
                store::ObjectId::generate();
            QElapsedTimer clock;
            clock.start();
            auto store = store::Store::open(configurationAt(path));
            const double opened[2] = {clock.nsecsElapsed() / 1e6, store->checksWholeFile() ? 1.0 : 0.0};
            [[maybe_unused]] const ssize_t sent = ::write(pipeFds[1], opened, sizeof opened);
            // Projects with their cards, in commits of a few.
            for (int i = 0; i < 200 && clock.elapsed() < lifeMs; ++i)
                store->write([&] {
                    for (int j = 0; j < 5; ++j)
                        bench::addProjectWithCards(*store, QString("Session project %1 %2").arg(i).arg(QString(200, 'p')),
                                                   QDateTime::currentDateTimeUtc());
                });
            while (clock.elapsed() < lifeMs) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            if (!killed)
                store->close();
            _exit(0);
        }
        ::close(pipeFds[1]);
        double opened[2] = {0, 0};
        if (::read(pipeFds[0], opened, sizeof opened) == sizeof opened) {
            lastOpenMs = opened[0];
            checkedSessions += int(opened[1]);
        }
        ::close(pipeFds[0]);
        if (killed) {
            QThread::msleep(lifeMs);
            ::kill(session, SIGKILL);
        }
        waitpid(session, nullptr, 0);
        ++sessions;
        maxLogMb = std::max(maxLogMb, QFileInfo(path + "-wal").size() / (1024.0 * 1024.0));
    }
    state.counters["sessions"] = sessions;
    state.counters["checked_sessions"] = checkedSessions;
    state.counters["log_MB_at_end"] = QFileInfo(path + "-wal").size() / (1024.0 * 1024.0);
    state.counters["log_MB_max"] = maxLogMb;
    state.counters["last_open_ms"] = lastOpenMs;
    state.counters["file_MB"] = QFileInfo(path).size() / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK_CAPTURE(BM_OpenAFileInDoubt, sparse, Shape::Sparse, 1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenAFileInDoubt, dense, Shape::Dense, 1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenAFileInDoubt, sixteen_times, Shape::Sparse, 16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OpenAgainAfterACleanClose, sparse, Shape::Sparse, 1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenAgainAfterACleanClose, sixteen_times, Shape::Sparse, 16)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenWhileAnotherProgramTruncatesTheLog)->Unit(benchmark::kMillisecond)->Iterations(300);
// QUILLMERE_OPENS sets how many opens (2000 by default; each takes a while beside that writer).
BENCHMARK(BM_OpenWhileAnotherProcessTruncatesTheLog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIsSet("QUILLMERE_OPENS") ? qEnvironmentVariableIntValue("QUILLMERE_OPENS") : 2000);
BENCHMARK_CAPTURE(BM_ShortSessionsOnALargeStore, killed, true)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_ShortSessionsOnALargeStore, closed, false)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
