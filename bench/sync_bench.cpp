// The synced store against the local stand-in: opening a partition of 10,000
// tasks and 100,000 intervals on a new computer, and the delay from a commit on
// one computer to its observer on another.
#include "models/Records.h"
#include "support/SampleStore.h"
#include "support/SyncedPartition.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// Fills itself when constructed and is then the service's copy that the benchmarks read: the
// writer is closed by the time the constructor ends, so every store they get from `open()` starts
// apart from it.
struct Partition : bench::SyncedPartition
{
    Partition()
    {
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
            for (int i = 0; i < 100000; ++i)
                bench::addQueuedInterval(*writer, i, now);
        });
        // The upload has to end before the writer closes, since stores opened later can only
        // receive what the service already holds.
        waitForUpload(*writer);
        writer->close();
    }
};

Partition& partition()
{
    // Built on the first call and shared by both benchmarks, so the costly fill happens once per
    // process.
    static Partition p;
    return p;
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
        // The timer fires only while `open()` runs this thread's event loop, so one more reading
        // is taken by hand after it returns.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, bench::residentMb(QCoreApplication::applicationPid())); });
        sampler.start(5);
        state.ResumeTiming();
        auto store = p.open();
        state.PauseTiming();
        sampler.stop();
        peak = std::max(peak, bench::residentMb(QCoreApplication::applicationPid()));
        // Counted with the clock paused; a store with fewer or more than 100,000 intervals makes
        // the run an error instead of a time.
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
    // The observer's first call has to be over before timing starts, or it could pass for the
    // answer to the first commit.
    waitUntil([&] { return told > 0; });
    for (auto _ : state) {
        // Read before the commit, so that a call arriving during the write still counts: with
        // `told` at 1, the wait ends once it reaches 2.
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
