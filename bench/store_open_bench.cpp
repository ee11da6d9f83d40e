// Opening the large store file (100,000 intervals, 10,000 tasks in 100
// projects): what the opening thread waits for, and the check of the whole
// file that runs beside it (SQLite's quick_check on a connection of its own),
// which every write waits for. A fresh copy of the file for each open.
#include "services/RealmManager.h"
#include "support/SampleStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using bench::Shape;

store::StoreConfiguration configurationAt(const QString& path)
{
    store::StoreConfiguration c;
    c.path = path;
    c.schemaVersion = RealmManager::schemaVersion;
    c.schema = models::allRecordSchemas();
    return c;
}

// The sample written once and closed, so that the file alone is the store.
struct SampleFile
{
    QTemporaryDir dir;
    QString path = dir.filePath("sample.realm");

    explicit SampleFile(Shape shape)
    {
        auto store = store::Store::open(configurationAt(path));
        bench::fillSampleStore(*store, QDate::currentDate().addDays(1).startOfDay(), 1000, shape);
        store->close();
    }
};

SampleFile& sample(Shape shape)
{
    static SampleFile sparse(Shape::Sparse);
    static SampleFile dense(Shape::Dense);
    return shape == Shape::Sparse ? sparse : dense;
}

void BM_OpenAndCheckTheWholeFile(benchmark::State& state, Shape shape)
{
    const SampleFile& file = sample(shape);
    double openMs = 0, checkMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("copy.realm");
        QFile::copy(file.path, path);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto store = store::Store::open(configurationAt(path));
        openMs += clock.nsecsElapsed() / 1e6;
        if (store->checkIntegrity())
            state.SkipWithError("the sample file was found damaged");
        checkMs += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        store->close();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = benchmark::Counter(openMs, benchmark::Counter::kAvgIterations);
    state.counters["open_and_check_ms"] = benchmark::Counter(checkMs, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = double(QFileInfo(file.path).size()) / (1024.0 * 1024.0);
}

} // namespace

BENCHMARK_CAPTURE(BM_OpenAndCheckTheWholeFile, sparse, Shape::Sparse)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_OpenAndCheckTheWholeFile, dense, Shape::Dense)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv);
}
