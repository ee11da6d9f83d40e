#pragma once

// The large store the benchmarks measure against, written with the program's
// own record classes, and the main() the Google Benchmark programs share.
#include "models/Records.h"
#include "services/RealmManager.h"

#include <QApplication>
#include <QFile>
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

// 100 projects with their four cards and 100 tasks each in "To Do", optionally
// one more project of `bigProjectTasks` tasks, and 100,000 intervals of the
// tasks spread over the two years before `end`, in one write.
inline SampleStore fillSampleStore(store::Store& store, const QDateTime& end, int bigProjectTasks = 0)
{
    SampleStore sample;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.write([&] {
        const int projects = bigProjectTasks > 0 ? 101 : 100;
        for (int p = 0; p < projects; ++p) {
            const bool big = p == 100;
            const auto [project, toDo] = addProjectWithCards(store, QString("Project %1").arg(p), now);
            if (big)
                sample.bigProject = *project.oldId;
            else
                sample.projectIds << *project.oldId;
            const int tasks = big ? bigProjectTasks : 100;
            for (int t = 0; t < tasks; ++t) {
                const QMTask task = addTask(store, *project.oldId, toDo, QString("Task %1.%2").arg(p).arg(t), now);
                sample.taskIds << *task.oldId;
            }
        }
        const qint64 span = 2 * 365 * 24 * 3600;
        for (int i = 0; i < 100000; ++i) {
            QMInterval interval;
            interval._id = store::ObjectId::generate();
            interval.oldId = newUuid();
            interval.firebase_key = "none";
            interval.date = end.addSecs(-qint64(i) * span / 100000 - 1);
            interval.timestamp = 25;
            interval.task_id = sample.taskIds[i % sample.taskIds.size()];
            interval.task = "Task";
            store.add(interval);
        }
    });
    return sample;
}

// Runs the benchmarks of the program with private data and config directories;
// `prepare` builds what they measure before any timing starts. The results go
// to the reporter when one is given, else to the console.
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {},
                         benchmark::BenchmarkReporter* reporter = nullptr)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (prepare)
        prepare();
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
