// The synced store against the local stand-in: opening a partition of 10,000
// tasks and 100,000 intervals on a new computer, and the delay from a commit on
// one computer to its observer on another.
#include "DevCloudTestSupport.h"
#include "models/Records.h"
#include "store/SyncApp.h"
#include "support/SampleStore.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

namespace {

struct Partition
{
    std::unique_ptr<DevCloudProcess> cloud = std::make_unique<DevCloudProcess>();
    store::SyncApp app{"quillmere-dev", cloud->baseUrl()};
    store::SyncUser user;
    QTemporaryDir root;
    int computers = 0;

    Partition()
    {
        auto http = devcloudtest::client(*cloud);
        const auto signedIn = devcloudtest::signedInUser(http);
        std::optional<store::SyncLoginResult> login;
        app.login(QString::fromStdString(signedIn.value("idToken", std::string())),
                  [&](const store::SyncLoginResult& r) { login = r; });
        waitUntil([&] { return login.has_value(); }, 10000);
        user = *login->user;

        auto writer = open();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        writer->write([&] {
            for (int t = 0; t < 10000; ++t) {
                QMTask task;
                task._id = store::ObjectId::generate();
                task.oldId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                task.name = QString("Task %1").arg(t);
                task.project_id = "PROJECT";
                task.update_datetime = now;
                writer->add(task);
            }
            for (int i = 0; i < 100000; ++i) {
                QMInterval interval;
                interval._id = store::ObjectId::generate();
                interval.oldId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                interval.date = now.addSecs(-i * 600);
                interval.timestamp = 25;
                interval.task = "Task";
                interval.task_id = "TASK";
                writer->add(interval);
            }
        });
        // Wait until the queue has reached the service (looking twice a second:
        // counting a large queue is not free).
        QElapsedTimer sinceLook;
        sinceLook.start();
        waitUntil([&] {
            if (sinceLook.elapsed() < 500)
                return false;
            sinceLook.restart();
            return writer->selectRaw("SELECT count(*) FROM \"__sync_queue\"").first().first().toInt() == 0;
        }, 600000);
        writer->close();
    }

    std::shared_ptr<store::Store> open()
    {
        auto config = app.syncConfiguration(user, "dev.user@example.com", models::allRecordSchemas(), 2);
        const QString dir = root.filePath(QString("computer%1").arg(++computers));
        QDir().mkpath(dir);
        config.path = dir + "/partition.realm";
        std::shared_ptr<store::Store> opened;
        std::optional<store::StoreError> error;
        bool done = false;
        app.asyncOpen(user, "dev.user@example.com", config, [&](std::shared_ptr<store::Store> s, std::optional<store::StoreError> e) {
            opened = std::move(s);
            error = std::move(e);
            done = true;
        });
        waitUntil([&] { return done; }, 600000);
        if (!opened)
            qFatal("The partition did not open: %s", qPrintable(error ? error->description() : QString("timed out")));
        return opened;
    }
};

Partition& partition()
{
    static Partition p;
    return p;
}

// The resident memory of this process, in megabytes.
double residentMB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Also the largest resident memory of the process while the partition opens.
void BM_OpenPartitionOnANewComputer(benchmark::State& state)
{
    auto& p = partition();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0); // what the setup freed is not counted
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentMB()); });
        sampler.start(5);
        state.ResumeTiming();
        auto store = p.open();
        state.PauseTiming();
        sampler.stop();
        peak = std::max(peak, residentMB());
        if (store->objects<QMInterval>().size() != 100000)
            state.SkipWithError("not every interval arrived");
        store->close();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
}

void BM_CommitToObserverOnAnotherComputer(benchmark::State& state)
{
    auto& p = partition();
    auto a = p.open();
    auto b = p.open();
    int told = 0;
    auto projects = b->objects<QMProject>();
    auto token = projects.observe([&](const store::ObservedChange&, const store::Results<QMProject>&) { ++told; });
    waitUntil([&] { return told > 0; });
    for (auto _ : state) {
        const int before = told;
        QMProject project;
        project._id = store::ObjectId::generate();
        project.name = "Project";
        a->write([&] { a->add(project); });
        if (!waitUntil([&] { return told > before; }, 10000))
            state.SkipWithError("the observer was not told");
    }
    a->close();
    b->close();
}

} // namespace

BENCHMARK(BM_OpenPartitionOnANewComputer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CommitToObserverOnAnotherComputer)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, [] { partition(); }); // filled before any timing starts
}
