// The object store and the store manager on a large store file: 100,000
// intervals over two years, 10,000 tasks in 100 projects with their cards, and
// one project of 1,000 tasks that an observer watches.
#include "services/DateTexts.h"
#include "services/RealmManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

struct LargeStore
{
    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    QStringList projectIds;
    QStringList taskIds;
    QString bigProject;
    QDate lastDay = QDate::currentDate();

    LargeStore()
    {
        store::StoreConfiguration c;
        c.path = dir.filePath("bench.realm");
        c.schemaVersion = 2;
        c.schema = models::allRecordSchemas();
        store = store::Store::open(c);
        RealmManager::shared().realm = store;

        auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        store->write([&] {
            for (int p = 0; p <= 100; ++p) {
                QMProject project;
                project._id = store::ObjectId::generate();
                project.oldId = uuid();
                project.name = QString("Project %1").arg(p);
                project.update_datetime = now;
                store->add(project);
                if (p == 100)
                    bigProject = *project.oldId;
                else
                    projectIds << *project.oldId;
                QString toDo;
                for (const QString& name : RealmManager::cardNames()) {
                    QMCard card;
                    card._id = store::ObjectId::generate();
                    card.oldId = uuid();
                    card.name = name;
                    card.project_id = project.oldId;
                    card.update_datetime = now;
                    store->add(card);
                    if (toDo.isEmpty())
                        toDo = *card.oldId;
                }
                const int taskCount = p == 100 ? 1000 : 100;
                for (int t = 0; t < taskCount; ++t) {
                    QMTask task;
                    task._id = store::ObjectId::generate();
                    task.oldId = uuid();
                    task.name = QString("Task %1.%2").arg(p).arg(t);
                    task.project_id = project.oldId;
                    task.card_id = toDo;
                    task.update_datetime = now;
                    store->add(task);
                    taskIds << *task.oldId;
                }
            }
            const qint64 span = 2 * 365 * 24 * 3600;
            const QDateTime end = lastDay.addDays(1).startOfDay();
            for (int i = 0; i < 100000; ++i) {
                QMInterval interval;
                interval._id = store::ObjectId::generate();
                interval.oldId = uuid();
                interval.date = end.addSecs(-qint64(i) * span / 100000 - 1);
                interval.timestamp = 25;
                interval.task_id = taskIds[i % taskIds.size()];
                store->add(interval);
            }
        });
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
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
