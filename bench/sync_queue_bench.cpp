// Uploading a large queue against the local stand-in: intervals written in one
// commit on one computer, until the service has acknowledged every change; the
// service's copy is then checked whole on a new computer.
#include "models/Records.h"
#include "support/SampleStore.h"
#include "support/SyncedPartition.h"

#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

void BM_UploadAQueueOfIntervals(benchmark::State& state)
{
    const auto intervals = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench::SyncedPartition partition;
        auto writer = partition.open();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        writer->write([&] {
            for (int i = 0; i < intervals; ++i) {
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
        state.ResumeTiming();
        const auto error = bench::SyncedPartition::waitForUpload(*writer);
        state.PauseTiming();
        if (error)
            state.SkipWithError(error->description().toUtf8().constData());
        writer->close();
        auto reader = partition.open();
        if (reader->objects<QMInterval>().size() != qsizetype(intervals))
            state.SkipWithError(QString("%1 of %2 intervals arrived").arg(reader->objects<QMInterval>().size()).arg(intervals).toUtf8().constData());
        reader->close();
        state.ResumeTiming();
    }
    state.counters["changes_per_s"] = benchmark::Counter(double(intervals), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_UploadAQueueOfIntervals)->Arg(100000)->Arg(1600000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
