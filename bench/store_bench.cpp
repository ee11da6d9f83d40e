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

// The floor under the store's reads: the same queries asked of SQLite
// directly, one prepared statement on a read-only connection of its own, with
// no local-time work and no store layer. It tells what this computer's SQLite
// takes, so the store's figures above can be read against it.
class ReferenceSql
{
public:
    ReferenceSql(const QString& path, const char* sql)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            // The store's page cache, so that both read the same pages from memory.
            || sqlite3_exec(m_db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~ReferenceSql()
    {
        sqlite3_finalize(m_stmt);
        sqlite3_close_v2(m_db);
    }
    ReferenceSql(const ReferenceSql&) = delete;
    ReferenceSql& operator=(const ReferenceSql&) = delete;

    // Binds the parameters with `bind`, hands each row to `row`, and leaves the
    // statement ready for the next run.
    template <class Bind, class Row>
    void run(Bind&& bind, Row&& row)
    {
        bind(m_stmt);
        int rc;
        while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW)
            row(m_stmt);
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

// The count and total of the intervals of one range, as the statistics ask for them.
class ReferenceIntervalTotals
{
public:
    explicit ReferenceIntervalTotals(const QString& path)
        : m_sql(path, "SELECT count(*), ifnull(sum(\"timestamp\"), 0) FROM \"QMInterval\" WHERE \"date\" >= ? AND \"date\" < ?")
    {
    }

    std::pair<std::int64_t, std::int64_t> totals(const QDateTime& from, const QDateTime& to)
    {
        std::pair<std::int64_t, std::int64_t> out;
        m_sql.run(
            [&](sqlite3_stmt* stmt) {
                sqlite3_bind_int64(stmt, 1, from.toMSecsSinceEpoch());
                sqlite3_bind_int64(stmt, 2, to.toMSecsSinceEpoch());
            },
            [&](sqlite3_stmt* stmt) { out = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)}; });
        return out;
    }

private:
    ReferenceSql m_sql;
};

void bindText(sqlite3_stmt* stmt, int index, const QByteArray& utf8)
{
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

void BM_ReferenceSqlPerDayOver30Days(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    ReferenceIntervalTotals sql(s.store->path());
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
    ReferenceIntervalTotals sql(s.store->path());
    const QDateTime from = s.lastDay.startOfDay(), to = s.lastDay.addDays(1).startOfDay();
    for (auto _ : state)
        benchmark::DoNotOptimize(sql.totals(from, to));
}

// The count of one task's intervals, for the same tasks in the same turn as BM_IntervalCountByTask.
void BM_ReferenceSqlIntervalCountByTask(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    ReferenceSql sql(s.store->path(), "SELECT count(*) FROM \"QMInterval\" WHERE \"task_id\" IS ?");
    int i = 0;
    for (auto _ : state) {
        const QByteArray taskId = s.sample.taskIds[i++ % s.sample.taskIds.size()].toUtf8();
        std::int64_t count = 0;
        sql.run([&](sqlite3_stmt* stmt) { bindText(stmt, 1, taskId); },
                [&](sqlite3_stmt* stmt) { count = sqlite3_column_int64(stmt, 0); });
        benchmark::DoNotOptimize(count);
    }
}

// Every column the store reads for a task, in values of the same types as the record's.
struct TaskRow
{
    std::int64_t row = 0;
    std::optional<store::ObjectId> id;
    std::optional<QString> cardId, color;
    std::optional<QDateTime> completedDate, dueDate;
    std::optional<QString> dueDatetime;
    bool enableReminder = false;
    std::int64_t estimateInterval = 0;
    std::optional<QString> firebaseKey, oldId;
    std::optional<bool> isDone, isInbox, isRepeatTask;
    std::optional<QString> originalRepeatTaskId;
    std::optional<bool> isSomeday;
    std::optional<QString> name;
    std::int64_t orderId = 0, orderIdListview = 0;
    std::optional<QString> parentId;
    QString partitionKey;
    std::optional<QString> projectId, taskNote;
    QDateTime updateDatetime;
};

// The columns of a row, read in order. A text column gives a null pointer
// exactly when it holds no value; other columns are asked their type.
class ColumnReader
{
public:
    explicit ColumnReader(sqlite3_stmt* stmt) : m_stmt(stmt) {}

    std::int64_t integer() { return sqlite3_column_int64(m_stmt, m_next++); }
    bool flag() { return integer() != 0; }
    QDateTime date() { return QDateTime::fromMSecsSinceEpoch(integer(), Qt::UTC); }
    template <class Read>
    auto optional(Read read) -> std::optional<decltype((this->*read)())>
    {
        if (sqlite3_column_type(m_stmt, m_next) == SQLITE_NULL) {
            ++m_next;
            return std::nullopt;
        }
        return (this->*read)();
    }
    std::optional<QString> optionalText()
    {
        const std::string_view t = text();
        return t.data() ? std::optional(QString::fromUtf8(t.data(), qsizetype(t.size()))) : std::nullopt;
    }
    QString plainText() { return optionalText().value_or(QString()); }
    std::optional<store::ObjectId> objectId()
    {
        const std::string_view t = text();
        return t.data() ? store::ObjectId::fromHexDigits(t) : std::nullopt;
    }

private:
    std::string_view text()
    {
        const int column = m_next++;
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
    }

    sqlite3_stmt* m_stmt;
    int m_next = 0;
};

TaskRow readTask(sqlite3_stmt* stmt)
{
    ColumnReader c(stmt);
    TaskRow t;
    t.row = c.integer();
    t.id = c.objectId();
    t.cardId = c.optionalText();
    t.color = c.optionalText();
    t.completedDate = c.optional(&ColumnReader::date);
    t.dueDate = c.optional(&ColumnReader::date);
    t.dueDatetime = c.optionalText();
    t.enableReminder = c.flag();
    t.estimateInterval = c.integer();
    t.firebaseKey = c.optionalText();
    t.oldId = c.optionalText();
    t.isDone = c.optional(&ColumnReader::flag);
    t.isInbox = c.optional(&ColumnReader::flag);
    t.isRepeatTask = c.optional(&ColumnReader::flag);
    t.originalRepeatTaskId = c.optionalText();
    t.isSomeday = c.optional(&ColumnReader::flag);
    t.name = c.optionalText();
    t.orderId = c.integer();
    t.orderIdListview = c.integer();
    t.parentId = c.optionalText();
    t.partitionKey = c.plainText();
    t.projectId = c.optionalText();
    t.taskNote = c.optionalText();
    t.updateDatetime = c.date();
    return t;
}

// One project's top-level tasks, newest order key first, for the same projects
// in the same turn as BM_ProjectTopLevelTasksSorted: the rows, columns and
// order the store reads.
void BM_ReferenceSqlProjectTopLevelTasksSorted(benchmark::State& state, Shape shape)
{
    auto& s = large(shape);
    ReferenceSql sql(s.store->path(),
                     "SELECT \"_row\", \"_id\", \"card_id\", \"color\", \"completed_date\", \"due_date\", "
                     "\"due_datetime\", \"enable_reminder\", \"estimate_interval\", \"firebase_key\", \"id\", "
                     "\"is_done\", \"is_inbox\", \"is_repeat_task\", \"original_repeat_task_id\", \"is_someday\", "
                     "\"name\", \"order_id\", \"order_id_listview\", \"parent_id\", \"partition_key\", "
                     "\"project_id\", \"task_note\", \"update_datetime\" FROM \"QMTask\" "
                     "WHERE \"project_id\" IS ? AND \"parent_id\" IS NULL "
                     "ORDER BY \"order_id_listview\" DESC, \"_row\" ASC");
    int i = 0;
    for (auto _ : state) {
        const QByteArray projectId = s.sample.projectIds[i++ % s.sample.projectIds.size()].toUtf8();
        QList<TaskRow> tasks;
        sql.run([&](sqlite3_stmt* stmt) { bindText(stmt, 1, projectId); },
                [&](sqlite3_stmt* stmt) { tasks.push_back(readTask(stmt)); });
        benchmark::DoNotOptimize(tasks);
    }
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
BENCHMARK_SHAPES(BM_ReferenceSqlIntervalCountByTask);
BENCHMARK_SHAPES(BM_ReferenceSqlProjectTopLevelTasksSorted);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
