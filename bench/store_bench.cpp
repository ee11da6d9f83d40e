// The object store and the store manager on a large store file: 100,000
// intervals, 10,000 tasks in 100 projects with their cards, and one project of
// 1,000 tasks that an observer watches. Two shapes of the same records: the
// intervals spread over two years ("sparse") or over 60 days ("dense").
#include "services/DateTexts.h"
#include "services/RealmManager.h"
#include "support/SampleStore.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

using bench::Shape;

store::StoreConfiguration configurationIn(const QTemporaryDir& dir)
{
    store::StoreConfiguration c;
    c.path = dir.filePath("bench.realm");
    c.schemaVersion = RealmManager::schemaVersion;
    c.schema = models::allRecordSchemas();
    return c;
}

double megabytes(const QString& path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

struct LargeStore
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QDate lastDay = QDate::currentDate();
    bench::SampleStore sample;

    explicit LargeStore(Shape shape)
    {
        store = store::Store::open(configurationIn(dir));
        sample = bench::fillSampleStore(*store, lastDay.addDays(1).startOfDay(), 1000, shape);
    }
};

// The store of the shape, made the store manager's store in use.
LargeStore& large(Shape shape)
{
    static LargeStore sparse(Shape::Sparse);
    static LargeStore dense(Shape::Dense);
    LargeStore& s = shape == Shape::Sparse ? sparse : dense;
    RealmManager::shared().realm = s.store;
    return s;
}

// One write of the whole sample into a new file; the file's size once it is done.
void BM_FillTheStore(benchmark::State& state, Shape shape)
{
    const bench::SampleRecords records =
        bench::makeSampleRecords(QDate::currentDate().addDays(1).startOfDay(), 1000, shape);
    double fileMB = 0, logMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto store = store::Store::open(configurationIn(*dir));
        state.ResumeTiming();
        bench::writeSampleRecords(*store, records);
        state.PauseTiming();
        fileMB = megabytes(store->path());
        logMB = megabytes(store->path() + "-wal");
        store->close();
        store.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = fileMB;
    state.counters["log_MB"] = logMB;
}

void BM_DayRangeSelectOfIntervals(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    const QDate day = s.lastDay.addDays(-10);
    for (auto _ : state) {
        std::int64_t total = 0;
        s.store->objects<QMInterval>()
            .filter("date >= %@ AND date < %@", {day.startOfDay(), day.addDays(1).startOfDay()})
            .forEach([&](const QMInterval& i) { total += i.timestamp; });
        benchmark::DoNotOptimize(total);
    }
}

void BM_IntervalCountByTask(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalCountForTask(s.sample.taskIds[i++ % s.sample.taskIds.size()]));
}

void BM_ProjectTopLevelTasksSorted(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    int i = 0;
    for (auto _ : state) {
        auto tasks = RealmManager::shared().fetchTasks(s.sample.projectIds[i++ % s.sample.projectIds.size()], false);
        benchmark::DoNotOptimize(tasks->toList());
    }
}

// One commit that changes one task of an observed list, until the observer is told.
void BM_CommitToObserverOf1000Tasks(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    auto tasks = *RealmManager::shared().fetchTasks(s.sample.bigProject, false);
    int told = 0;
    auto token = tasks.observe([&](const store::ObservedChange&, const store::Results<QMTask>&) { ++told; });
    while (told == 0)
        QCoreApplication::processEvents();
    auto task = tasks.first();
    static int n = 0; // every write must really change the name, across runs too
    for (auto _ : state) {
        const int before = told;
        s.store->write([&] {
            task->name = QString("Renamed %1").arg(++n);
            s.store->update(*task);
        });
        while (told == before)
            QCoreApplication::processEvents();
    }
}

void BM_TodayIntervalTotals(benchmark::State& state, Shape shape)
{
    large(shape);
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().todayIntervalTotals());
}

void BM_IntervalsPerDayOver30Days(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    const QString start = DateTexts::internetDateTimeString(s.lastDay.addDays(-29).startOfDay());
    const QString end = s.lastDay.toString("yyyy-MM-dd");
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalsPerDay(start, end));
}

void BM_IntervalsPerHourOfOneDay(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    const QString day = DateTexts::internetDateTimeString(s.lastDay.addDays(-3).startOfDay().addSecs(3600 * 12));
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalsPerHour(day));
}

// The floor under the statistics: the same counts and totals asked of SQLite
// directly, one prepared statement per range on a connection of its own, with
// no local-time work. It tells what this computer's SQLite takes, so the store's
// figures above can be read against it.
class ReferenceSql
{
public:
    explicit ReferenceSql(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db,
                                  "SELECT count(*), ifnull(sum(\"timestamp\"), 0) FROM \"QMInterval\" WHERE \"date\" >= ? AND \"date\" < ?",
                                  -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~ReferenceSql()
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close_v2(m_db);
    }
    ReferenceSql(const ReferenceSql&) = delete;
    ReferenceSql& operator=(const ReferenceSql&) = delete;

    std::pair<std::int64_t, std::int64_t> totals(const QDateTime& from, const QDateTime& to)
    {
        sqlite3_bind_int64(m_stmt, 1, from.toMSecsSinceEpoch());
        sqlite3_bind_int64(m_stmt, 2, to.toMSecsSinceEpoch());
        sqlite3_step(m_stmt);
        std::pair<std::int64_t, std::int64_t> out{sqlite3_column_int64(m_stmt, 0), sqlite3_column_int64(m_stmt, 1)};
        sqlite3_reset(m_stmt);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

void BM_ReferenceSqlPerDayOver30Days(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    ReferenceSql sql(s.store->path());
    std::vector<QDateTime> bounds;
    for (int d = -29; d <= 1; ++d)
        bounds.push_back(s.lastDay.addDays(d).startOfDay());
    for (auto _ : state) {
        for (size_t i = 0; i + 1 < bounds.size(); ++i)
            benchmark::DoNotOptimize(sql.totals(bounds[i], bounds[i + 1]));
    }
}

void BM_ReferenceSqlOneDay(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    ReferenceSql sql(s.store->path());
    const QDateTime from = s.lastDay.startOfDay(), to = s.lastDay.addDays(1).startOfDay();
    for (auto _ : state)
        benchmark::DoNotOptimize(sql.totals(from, to));
}

} // namespace

#define BENCHMARK_SHAPES(name, ...)                                                                                    \
    BENCHMARK_CAPTURE(name, sparse, Shape::Sparse)->Unit(benchmark::kMillisecond) __VA_ARGS__;                         \
    BENCHMARK_CAPTURE(name, dense, Shape::Dense)->Unit(benchmark::kMillisecond) __VA_ARGS__

BENCHMARK_SHAPES(BM_FillTheStore, ->Iterations(1));
BENCHMARK_SHAPES(BM_DayRangeSelectOfIntervals);
BENCHMARK_SHAPES(BM_IntervalCountByTask);
BENCHMARK_SHAPES(BM_ProjectTopLevelTasksSorted);
BENCHMARK_SHAPES(BM_CommitToObserverOf1000Tasks);
BENCHMARK_SHAPES(BM_TodayIntervalTotals);
BENCHMARK_SHAPES(BM_IntervalsPerDayOver30Days);
BENCHMARK_SHAPES(BM_IntervalsPerHourOfOneDay);
BENCHMARK_SHAPES(BM_ReferenceSqlPerDayOver30Days);
BENCHMARK_SHAPES(BM_ReferenceSqlOneDay);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
