// Uploading a large queue against the local stand-in: intervals written in one
// commit on one computer, until the service has acknowledged every change; the
// service's copy is then checked whole on a new computer. 100,000 intervals by
// default; by hand, a larger queue with `--intervals=N` (a 16-times-larger
// store: --intervals=1600000 --benchmark_repetitions=1, a few minutes and
// about 3 GB).
#include "models/Records.h"
#include "support/SampleStore.h"
#include "support/SyncedPartition.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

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
            for (int i = 0; i < intervals; ++i)
                bench::addQueuedInterval(*writer, i, now);
        });
        state.ResumeTiming();
        const auto error = bench::SyncedPartition::waitForUpload(*writer);
        state.PauseTiming();
        writer->close();
        QString problem = error ? error->description() : QString();
        if (!error) {
            auto reader = partition.open();
            if (const qsizetype arrived = reader->objects<QMInterval>().size(); arrived != intervals)
                problem = QString("%1 of %2 intervals arrived").arg(arrived).arg(intervals);
            reader->close();
        }
        if (!problem.isEmpty()) {
            state.SkipWithError(problem.toUtf8().constData());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["changes_per_s"] = benchmark::Counter(double(intervals), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    int intervals = 100000;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--intervals="))
            intervals = std::stoi(std::string(arg.substr(12)));
        else
            args.push_back(argv[i]);
    }
    benchmark::RegisterBenchmark("BM_UploadAQueueOfIntervals", BM_UploadAQueueOfIntervals)
        ->Arg(intervals)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
    const int count = int(args.size());
    args.push_back(nullptr);
    return bench::runBenchmarks(count, args.data());
}
