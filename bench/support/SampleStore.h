#pragma once

// The large store the benchmarks measure against, written with the program's
// own record classes, and the main() the Google Benchmark programs share.
#include "models/Records.h"
#include "services/RealmManager.h"

#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <functional>

namespace bench {

struct SampleStore
{
    QStringList projectIds; // the ordinary projects
    QStringList taskIds;    // every task, the big project's included
    QString bigProject;     // empty unless one was asked for
};

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The i-th of a run of intervals of one task, ten minutes apart back from `now`,
// inside the caller's write (the sync benchmarks' queues).
inline void addQueuedInterval(store::Store& store, int i, const QDateTime& now)
{
    QMInterval interval;
    interval._id = store::ObjectId::generate();
    interval.oldId = newUuid();
    interval.date = now.addSecs(-i * 600);
    interval.timestamp = 25;
    interval.task = "Task";
    interval.task_id = "TASK";
    store.add(interval);
}

// A project with its four kanban cards, inside the caller's write; answers the
// project and the `oldId` of its "To Do" card.
inline std::pair<QMProject, QString> addProjectWithCards(store::Store& store, const QString& name, const QDateTime& now)
{
    QMProject project;
    project._id = store::ObjectId::generate();
    project.oldId = newUuid();
    project.firebase_key = "none";
    project.name = name;
    project.update_datetime = now;
    store.add(project);
    QString toDo;
    for (const QString& cardName : RealmManager::cardNames()) {
        QMCard card;
        card._id = store::ObjectId::generate();
        card.oldId = newUuid();
        card.firebase_key = "none";
        card.name = cardName;
        card.project_id = project.oldId;
        card.update_datetime = now;
        store.add(card);
        if (toDo.isEmpty())
            toDo = *card.oldId;
    }
    return {project, toDo};
}

// A task of a project in one of its cards, inside the caller's write.
inline QMTask addTask(store::Store& store, const QString& projectId, const QString& cardId, const QString& name,
                      const QDateTime& now)
{
    QMTask task;
    task._id = store::ObjectId::generate();
    task.oldId = newUuid();
    task.name = name;
    task.project_id = projectId;
    task.card_id = cardId;
    task.update_datetime = now;
    store.add(task);
    return task;
}

// The resident memory of a process in MiB, or -1 when it cannot be read.
inline double residentMb(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// How the intervals of the sample store lie in time.
enum class Shape {
    Sparse, // over the two years before the end
    Dense,  // over the 60 days before the end
};

// The records of the sample store, made before anything is timed.
struct SampleRecords
{
    SampleStore ids;
    std::vector<QMProject> projects;
    std::vector<QMCard> cards;
    std::vector<QMTask> tasks;
    std::vector<QMInterval> intervals;
};

// Distinct ids in the form of new UUIDs, made without the system's random source.
class UuidTexts
{
public:
    QString next()
    {
        const quint64 n = ++m_counter;
        return QString("%1-%2-4%3-A%4-%5")
            .arg(m_run, 8, 16, QChar('0'))
            .arg(n >> 48 & 0xFFFF, 4, 16, QChar('0'))
            .arg(n >> 36 & 0xFFF, 3, 16, QChar('0'))
            .arg(n >> 24 & 0xFFF, 3, 16, QChar('0'))
            .arg(n & 0xFFFFFF, 12, 16, QChar('0'))
            .toUpper();
    }

private:
    quint32 m_run = QRandomGenerator::global()->generate();
    quint64 m_counter = QRandomGenerator::global()->bounded(1u << 30);
};

// 100 projects with their four cards and 100 tasks each in "To Do", optionally
// one more project of `bigProjectTasks` tasks, and 100,000 intervals of the
// tasks spread evenly over the span before `end`.
inline SampleRecords makeSampleRecords(const QDateTime& end, int bigProjectTasks = 0, Shape shape = Shape::Sparse)
{
    SampleRecords out;
    UuidTexts uuids;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int projects = bigProjectTasks > 0 ? 101 : 100;
    for (int p = 0; p < projects; ++p) {
        const bool big = p == 100;
        QMProject project;
        project._id = store::ObjectId::generate();
        project.oldId = uuids.next();
        project.firebase_key = "none";
        project.name = QString("Project %1").arg(p);
        project.update_datetime = now;
        out.projects.push_back(project);
        if (big)
            out.ids.bigProject = *project.oldId;
        else
            out.ids.projectIds << *project.oldId;
        QString toDo;
        for (const QString& name : RealmManager::cardNames()) {
            QMCard card;
            card._id = store::ObjectId::generate();
            card.oldId = uuids.next();
            card.firebase_key = "none";
            card.name = name;
            card.project_id = project.oldId;
            card.update_datetime = now;
            out.cards.push_back(card);
            if (toDo.isEmpty())
                toDo = *card.oldId;
        }
        const int tasks = big ? bigProjectTasks : 100;
        for (int t = 0; t < tasks; ++t) {
            QMTask task;
            task._id = store::ObjectId::generate();
            task.oldId = uuids.next();
            task.name = QString("Task %1.%2").arg(p).arg(t);
            task.project_id = project.oldId;
            task.card_id = toDo;
            task.update_datetime = now;
            out.tasks.push_back(task);
            out.ids.taskIds << *task.oldId;
        }
    }
    const qint64 spanMs = qint64(shape == Shape::Sparse ? 2 * 365 : 60) * 24 * 3600 * 1000;
    const qint64 endMs = end.toMSecsSinceEpoch();
    out.intervals.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        QMInterval interval;
        interval._id = store::ObjectId::generate();
        interval.oldId = uuids.next();
        interval.firebase_key = "none";
        // Oldest first, the order in which they are recorded.
        interval.date = QDateTime::fromMSecsSinceEpoch(endMs - qint64(100000 - i) * spanMs / 100000, Qt::UTC);
        interval.timestamp = 25;
        interval.task_id = out.ids.taskIds[i % out.ids.taskIds.size()];
        interval.task = "Task";
        out.intervals.push_back(interval);
    }
    return out;
}

// The records in one write, as new records.
inline void writeSampleRecords(store::Store& store, const SampleRecords& records)
{
    store.write([&] {
        auto addAll = [&](const auto& list) {
            for (auto record : list)
                store.add(record);
        };
        addAll(records.projects);
        addAll(records.cards);
        addAll(records.tasks);
        addAll(records.intervals);
    });
}

inline SampleStore fillSampleStore(store::Store& store, const QDateTime& end, int bigProjectTasks = 0,
                                   Shape shape = Shape::Sparse)
{
    SampleRecords records = makeSampleRecords(end, bigProjectTasks, shape);
    writeSampleRecords(store, records);
    return records.ids;
}

// Runs the benchmarks once the library has read its arguments, then `finish`
// (which frees what they used while the application object still stands).
inline int runInitializedBenchmarks(benchmark::BenchmarkReporter* reporter = nullptr,
                                    const std::function<void()>& finish = {})
{
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (finish)
        finish();
    return 0;
}

// Runs the benchmarks of the program with private data and config directories;
// `prepare` builds what they measure before any timing starts, and `finish`
// frees it while the application object still stands. The results go to the
// reporter when one is given, else to the console.
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {},
                         benchmark::BenchmarkReporter* reporter = nullptr, const std::function<void()>& finish = {})
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (prepare)
        prepare();
    return runInitializedBenchmarks(reporter, finish);
}

} // namespace bench
