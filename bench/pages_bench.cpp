// The report pages on the shared sample store and against the local stand-in:
// "Last 30 Days" chosen until the chart is painted again (goal: under 100 ms),
// and the leaderboard of 1,000 entries per list from the page's creation until
// both lists are painted (goal: under 300 ms).
#include "cloud/RealtimeDatabaseClient.h"
#include "models/Records.h"
#include "services/RealmManager.h"
#include "support/DevCloudProcess.h"
#include "support/SampleStore.h"
#include "support/TimerFakes.h"
#include "support/Wait.h"
#include "ui/leaderboard/LeaderboardViewController.h"
#include "ui/statistics/BarChartView.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/statistics/StatisticViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// Counts the paints of a widget (those made once `counts` holds, when given).
class PaintCounter : public QObject
{
public:
    // With no predicate, each paint of the widget counts; with one, it is asked anew at each
    // paint, so it can depend on data that arrives later.
    explicit PaintCounter(QWidget* widget, std::function<bool()> counts = {}) : m_counts(std::move(counts))
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter sees the event before the widget does, so the count rises just ahead of the
        // drawing itself.
        if (event->type() == QEvent::Paint && (!m_counts || m_counts()))
            ++paints;
        // False passes the event on; true would swallow the paint and leave the widget undrawn.
        return false;
    }

private:
    std::function<bool()> m_counts;
};

QTemporaryDir* g_storeDir = nullptr;

// Fills a store in a temporary directory and makes it the shared manager's realm. The schema
// version is the manager's own, so the file is opened under the version the program uses.
void prepareStore()
{
    g_storeDir = new QTemporaryDir;
    store::StoreConfiguration configuration;
    configuration.path = g_storeDir->filePath("bench.realm");
    configuration.schemaVersion = RealmManager::schemaVersion;
    configuration.schema = models::allRecordSchemas();
    auto store = store::Store::open(configuration);
    bench::fillSampleStore(*store, QDateTime::currentDateTimeUtc());
    RealmManager::shared().realm = store;
}

void BM_StatisticsLast30DaysUntilRepainted(benchmark::State& state)
{
    StatisticViewController page;
    page.resize(1000, 700);
    page.show();
    // The condition never holds, so this waits out the 50 ms and lets the page's first paints pass
    // before the counter is installed.
    waitUntil([] { return false; }, 50);
    // A scroll area paints its contents on its viewport, so the filter has to sit there and not on
    // the chart view.
    PaintCounter counter(page.chartView()->viewport());
    QAbstractButton* last30 = page.timeSelectionSegmentedControl()->segment(2);
    for (auto _ : state) {
        // Read before the click, so that a paint made during the click counts too.
        const int before = counter.paints;
        last30->click();
        // The 30 bars rule out a repaint that still shows another range. Once an earlier pass has
        // left 30 bars, the new paint is what ends the wait: with `before` at 3, the count must
        // reach 4.
        if (!waitUntil([&] { return counter.paints > before && page.chartView()->barValues().size() == 30; }, 5000)) {
            state.SkipWithError("the chart was not painted");
            break;
        }
    }
}
BENCHMARK(BM_StatisticsLast30DaysUntilRepainted)->Unit(benchmark::kMillisecond)->UseRealTime();

// Values fall with the index: entry 0 gets interval 1000 and time 25000, entry 999 gets 1 and 25.
// A count above 1000 would bring in zero and negative values.
QJsonArray leaderboardList(int count, const QString& prefix)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        list.append(QJsonObject{{"name", QString("%1 user %2").arg(prefix).arg(i)},
                                {"profileUrl", QString("{baseUrl}/photos/%1%2.png").arg(prefix).arg(i)},
                                {"interval", 1000 - i},
                                {"time", (1000 - i) * 25}});
    }
    return list;
}

void BM_LeaderboardThousandEntriesUntilPainted(benchmark::State& state)
{
    QTemporaryFile seed;
    seed.open();
    seed.write(QJsonDocument(QJsonObject{{"leaderboard", QJsonObject{{"daily", leaderboardList(1000, "daily")},
                                                                     {"weekly", leaderboardList(1000, "weekly")}}}})
                   .toJson());
    seed.flush();
    DevCloudProcess devcloud({"--seed", seed.fileName()});
    FakeAuth auth;
    cloud::RealtimeDatabaseClient database(QUrl(devcloud.baseUrl() + "/rtdb"),
                                           [&auth]() -> cloud::HostedAuth& { return auth; });
    for (auto _ : state) {
        auto page = std::make_unique<LeaderboardViewController>(database);
        LeaderboardViewController* shown = page.get();
        // A page still waiting for its data may paint an empty list; only paints made with all
        // 1000 entries present count.
        PaintCounter weekly(shown->collectionView()->viewport(), [shown] { return shown->listUserWeekly().size() == 1000; });
        PaintCounter daily(shown->yesterdayCollectionView()->viewport(),
                           [shown] { return shown->listUserDaily().size() == 1000; });
        page->resize(1000, 900);
        page->show();
        const bool done = waitUntil([&] { return weekly.paints > 0 && daily.paints > 0; }, 10000);
        if (!done) {
            state.SkipWithError(QString("the lists were not painted (%1 weekly, %2 daily entries)")
                                    .arg(page->listUserWeekly().size())
                                    .arg(page->listUserDaily().size())
                                    .toStdString()
                                    .c_str());
            break;
        }
        // Tearing the page down and handling the events left over stay outside the measured time.
        state.PauseTiming();
        page.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LeaderboardThousandEntriesUntilPainted)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepareStore);
}
