// Deleting the account of a user whose synced partition holds the sample store
// (100 projects with their cards, 10,000 tasks, 100,000 intervals) against the
// local stand-in: the write that deletes the records (goal: under 1 s), and
// "Delete" until the service has acknowledged the deletion (goal: under 15 s).
#include "DevCloudTestSupport.h"
#include "cloud/HostedAuth.h"
#include "platform/Alert.h"
#include "services/RealmManager.h"
#include "store/SyncApp.h"
#include "support/SampleStore.h"
#include "support/Wait.h"
#include "ui/settings/GeneralSettingsViewController.h"

#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

class SignedInAuth final : public cloud::HostedAuth
{
public:
    std::optional<cloud::AuthUser> currentUser() const override { return user; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        completion(std::nullopt, QString("not used"));
    }
    void signIn(const cloud::GoogleCredential&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(std::nullopt);
    }
    std::optional<QString> signOut() override
    {
        user.reset();
        return std::nullopt;
    }
    ListenerHandle addStateDidChangeListener(StateListener) override { return 1; }
    void removeStateDidChangeListener(ListenerHandle) override {}

    std::optional<cloud::AuthUser> user;
};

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

struct Account
{
    std::unique_ptr<DevCloudProcess> cloud = std::make_unique<DevCloudProcess>();
    store::SyncUser user;
    QString email;
    QTemporaryDir root;
    int computers = 0;
    SignedInAuth* auth = nullptr;
    RecordingAlerts* alerts = nullptr;

    Account()
    {
        auto http = devcloudtest::client(*cloud);
        const auto signedIn = devcloudtest::signedInUser(http);
        email = QString::fromStdString(signedIn.value("email", std::string()));
        RealmManager::shared().app = std::make_shared<store::SyncApp>("quillmere-dev", cloud->baseUrl());
        std::optional<store::SyncLoginResult> login;
        RealmManager::shared().app->login(QString::fromStdString(signedIn.value("idToken", std::string())),
                                          [&](const store::SyncLoginResult& r) { login = r; });
        waitUntil([&] { return login.has_value(); }, 10000);
        if (!login->user)
            qFatal("The cloud login failed");
        user = *login->user;
        auto fake = std::make_unique<SignedInAuth>();
        auth = fake.get();
        cloud::HostedAuth::setAuth(std::move(fake));
        auto presenter = std::make_unique<RecordingAlerts>();
        alerts = presenter.get();
        platform::AlertPresenter::setCurrent(std::move(presenter));
    }

    // The partition opened on a computer of its own and made the store in use.
    std::shared_ptr<store::Store> open()
    {
        auto& app = *RealmManager::shared().app;
        auto config = app.syncConfiguration(user, email, models::allRecordSchemas(), RealmManager::schemaVersion);
        const QString dir = root.filePath(QString("computer%1").arg(++computers));
        QDir().mkpath(dir);
        config.path = dir + "/partition.realm";
        std::shared_ptr<store::Store> opened;
        bool done = false;
        app.asyncOpen(user, email, config, [&](std::shared_ptr<store::Store> s, std::optional<store::StoreError>) {
            opened = std::move(s);
            done = true;
        });
        waitUntil([&] { return done; }, 600000);
        if (!opened)
            qFatal("The partition did not open");
        return opened;
    }

    // Signed in on a new computer whose partition holds the sample store, uploaded.
    std::shared_ptr<store::Store> signInWithSampleStore()
    {
        auto synced = open();
        bench::fillSampleStore(*synced, QDateTime::currentDateTimeUtc());
        QElapsedTimer sinceLook;
        sinceLook.start();
        waitUntil([&] {
            if (sinceLook.elapsed() < 500)
                return false;
            sinceLook.restart();
            return synced->selectRaw("SELECT count(*) FROM \"__sync_queue\"").first().first().toInt() == 0;
        }, 600000);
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
        auto synced = a.signInWithSampleStore();
        GeneralSettingsViewController pane;
        bool quit = false;
        pane.setQuitRequest([&] { return quit = true; });
        QElapsedTimer timer;
        timer.start();
        pane.deleteAccount(); // the write, then the wait for the service
        writeMs = timer.nsecsElapsed() / 1e6;
        waitUntil([&] { return quit || !a.alerts->shown.isEmpty(); }, 120000);
        const double totalSeconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(totalSeconds);
        state.PauseTiming();
        if (!quit)
            state.SkipWithError(("no quit: " + a.alerts->shown.join("; ")).toStdString().c_str());
        RealmManager::shared().realm.reset();
        synced->close();
        state.ResumeTiming();
    }
    state.counters["write_ms"] = writeMs;
    state.counters["write_goal_ms"] = 1000;
    state.counters["total_goal_ms"] = 15000;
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

BENCHMARK(BM_DeleteAccountOfTheSampleStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PartitionAfterDeletionHoldsOnlyCards)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, [] { account(); });
}
