// The object store and the store manager on a large store file: 100,000
// intervals over two years, 10,000 tasks in 100 projects with their cards, and
// one project of 1,000 tasks that an observer watches.
#include "services/DateTexts.h"
#include "services/RealmManager.h"
#include "support/SampleStore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct LargeStore
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QDate lastDay = QDate::currentDate();
    bench::SampleStore sample;
    QStringList& projectIds = sample.projectIds;
    QStringList& taskIds = sample.taskIds;
    QString& bigProject = sample.bigProject;

    LargeStore()
    {
        store::StoreConfiguration c;
        c.path = dir.filePath("bench.realm");
        c.schemaVersion = RealmManager::schemaVersion;
        c.schema = models::allRecordSchemas();
        store = store::Store::open(c);
        RealmManager::shared().realm = store;
        sample = bench::fillSampleStore(*store, lastDay.addDays(1).startOfDay(), 1000);
    }
};

LargeStore& large()
{
    static LargeStore s;
    return s;
}

void BM_DayRangeSelectOfIntervals(benchmark::State& state)
{
    auto& s = large();
    const QDate day = s.lastDay.addDays(-100);
    for (auto _ : state) {
        std::int64_t total = 0;
        s.store->objects<QMInterval>()
            .filter("date >= %@ AND date < %@", {day.startOfDay(), day.addDays(1).startOfDay()})
            .forEach([&](const QMInterval& i) { total += i.timestamp; });
        benchmark::DoNotOptimize(total);
    }
}

void BM_IntervalCountByTask(benchmark::State& state)
{
    auto& s = large();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalCountForTask(s.taskIds[i++ % s.taskIds.size()]));
}

void BM_ProjectTopLevelTasksSorted(benchmark::State& state)
{
    auto& s = large();
    int i = 0;
    for (auto _ : state) {
        auto tasks = RealmManager::shared().fetchTasks(s.projectIds[i++ % s.projectIds.size()], false);
        benchmark::DoNotOptimize(tasks->toList());
    }
}

// One commit that changes one task of an observed list, until the observer is told.
void BM_CommitToObserverOf1000Tasks(benchmark::State& state)
{
    auto& s = large();
    auto tasks = *RealmManager::shared().fetchTasks(s.bigProject, false);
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

void BM_TodayIntervalTotals(benchmark::State& state)
{
    large();
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().todayIntervalTotals());
}

void BM_IntervalsPerDayOver30Days(benchmark::State& state)
{
    auto& s = large();
    const QString start = DateTexts::internetDateTimeString(s.lastDay.addDays(-29).startOfDay());
    const QString end = s.lastDay.toString("yyyy-MM-dd");
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalsPerDay(start, end));
}

void BM_IntervalsPerHourOfOneDay(benchmark::State& state)
{
    auto& s = large();
    const QString day = DateTexts::internetDateTimeString(s.lastDay.addDays(-3).startOfDay().addSecs(3600 * 12));
    for (auto _ : state)
        benchmark::DoNotOptimize(RealmManager::shared().intervalsPerHour(day));
}

} // namespace

BENCHMARK(BM_DayRangeSelectOfIntervals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntervalCountByTask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectTopLevelTasksSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitToObserverOf1000Tasks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TodayIntervalTotals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntervalsPerDayOver30Days)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntervalsPerHourOfOneDay)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
