// Deleting the account of a user whose synced partition holds the sample store
// (100 projects with their cards, 10,000 tasks, 100,000 intervals) against the
// local stand-in: the write that deletes the records (goal: under 1 s), and
// "Delete" until the service has acknowledged the deletion (goal: under 15 s).
#include "platform/Alert.h"
#include "services/RealmManager.h"
#include "support/SampleStore.h"
#include "support/ScriptedAuth.h"
#include "support/SyncedPartition.h"
#include "ui/settings/GeneralSettingsViewController.h"

#include <benchmark/benchmark.h>

namespace {

// Every alert is an error here; it is kept for the report.
class RecordingAlerts final : public platform::AlertPresenter
{
public:
    int runModal(const platform::Alert& alert) override
    {
        shown << alert.messageText + ": " + alert.informativeText;
        return 0;
    }
    void beginSheet(const platform::Alert&, QWidget*, std::function<void(int)> completion) override { completion(1); }
    QStringList shown;
};

struct Account : bench::SyncedPartition
{
    testsupport::ScriptedAuth* auth = nullptr;
    RecordingAlerts* alerts = nullptr;

    Account()
    {
        RealmManager::shared().app = app;
        auto fake = std::make_unique<testsupport::ScriptedAuth>();
        auth = fake.get();
        cloud::HostedAuth::setAuth(std::move(fake));
        auto presenter = std::make_unique<RecordingAlerts>();
        alerts = presenter.get();
        platform::AlertPresenter::setCurrent(std::move(presenter));
    }

    // Signed in on a new computer whose partition holds the sample store, uploaded.
    std::shared_ptr<store::Store> signInWithSampleStore()
    {
        auto synced = open();
        bench::fillSampleStore(*synced, QDateTime::currentDateTimeUtc());
        waitForUpload(*synced);
        auth->user = cloud::AuthUser{"bench", email, {}, {}};
        RealmManager::shared().realm = synced;
        return synced;
    }
};

Account& account()
{
    static Account a;
    return a;
}

void BM_DeleteAccountOfTheSampleStore(benchmark::State& state)
{
    auto& a = account();
    double writeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto synced = a.signInWithSampleStore();
        GeneralSettingsViewController pane;
        bool quit = false;
        pane.setQuitRequest([&] { return quit = true; });
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        pane.deleteAccount(); // the write; then it waits for the service
        writeMs = timer.nsecsElapsed() / 1e6;
        waitUntil([&] { return quit || !a.alerts->shown.isEmpty(); }, 120000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.PauseTiming();
        if (!quit)
            state.SkipWithError(("no quit: " + a.alerts->shown.join("; ")).toStdString().c_str());
        RealmManager::shared().realm.reset();
        synced->close();
        state.ResumeTiming();
    }
    state.counters["write_ms"] = writeMs;
}

// What the service holds afterwards, seen from a new computer: only the cards.
void BM_PartitionAfterDeletionHoldsOnlyCards(benchmark::State& state)
{
    auto& a = account();
    for (auto _ : state) {
        auto fresh = a.open();
        state.PauseTiming();
        if (fresh->objects<QMProject>().size() + fresh->objects<QMTask>().size() + fresh->objects<QMInterval>().size()
                + fresh->objects<QMSettings>().size()
            != 0)
            state.SkipWithError("records other than cards are left on the service");
        state.counters["cards"] = double(fresh->objects<QMCard>().size());
        fresh->close();
        state.ResumeTiming();
    }
}

} // namespace

// Each repetition fills and uploads the sample store afresh, so they are few.
BENCHMARK(BM_DeleteAccountOfTheSampleStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PartitionAfterDeletionHoldsOnlyCards)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, [] { account(); });
}
