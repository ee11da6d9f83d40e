/*
 * Drives AppDelegate through quitting, its start-up alerts, its onboarding defaults and incoming
 * URL events, with fakes in place of whatever would end the process or wait for a user. The quit
 * tests give the delegate a scripted container and a counting quit action, then read both after
 * requestQuit returns. The store tests put real files at the local store's path and let the shared
 * RealmManager open them. The alert presenter, notification center, user defaults, RealmManager
 * and GCorvane are shared across the process, so what a test leaves in them reaches the next one.
 */
#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "services/GCorvane.h"
#include "services/RealmManager.h"
#include "services/SignInFakes.h"
#include "support/FakeNotifications.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using testsupport::FakeAlertPresenter;

// A context whose answers the test sets, counting what it was asked.
class FakeContainer : public platform::PersistentContainer
{
public:
    // Held by shared_ptr because the container itself is moved into the delegate: the test keeps
    // its own handle and can change answers or read counts afterwards. The defaults describe a
    // context that commits, has nothing to save and would save without error.
    struct Script
    {
        bool commits = true;
        bool changes = false;
        // Empty means the save succeeded; a string is the reason it failed.
        std::optional<QString> saveError;
        int commitCalls = 0;
        int saveCalls = 0;
    };
    explicit FakeContainer(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    bool commitEditing() override
    {
        ++m_script->commitCalls;
        return m_script->commits;
    }
    bool hasChanges() const override { return m_script->changes; }
    std::optional<QString> save() override
    {
        ++m_script->saveCalls;
        return m_script->saveError;
    }

private:
    std::shared_ptr<Script> m_script;
};

class AppDelegateQuitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        delegate.setPersistentContainer(std::make_unique<FakeContainer>(context));
        // Counting replaces really quitting, so the test process survives and a repeated quit
        // shows up as 2.
        delegate.setQuitAction([this] { ++quits; });
    }
    // The presenter is process-wide, so a fake installed by one test would otherwise answer the
    // alerts of the next.
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    std::shared_ptr<FakeContainer::Script> context = std::make_shared<FakeContainer::Script>();
    AppDelegate delegate;
    int quits = 0;
};

TEST_F(AppDelegateQuitTest, AnUnchangedContextQuitsAtOnceWithoutSaving)
{
    auto alerts = FakeAlertPresenter::install();
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(quits, 1);
    // Editing is committed even though hasChanges answers false; only the save is skipped.
    EXPECT_EQ(context->commitCalls, 1);
    EXPECT_EQ(context->saveCalls, 0);
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST_F(AppDelegateQuitTest, AContextThatRefusesToCommitCancelsWithTheLogLine)
{
    context->commits = false;
    // With changes pending, zero saves can only mean that the refused commit stopped the sequence
    // before the save.
    context->changes = true;
    platform::SystemLog::Capture log;
    EXPECT_FALSE(delegate.requestQuit());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(context->saveCalls, 0);
    // Comparing the whole list also fails on an extra line, not just on a missing one.
    EXPECT_EQ(log.lines(), QStringList{"AppDelegate unable to commit editing to terminate"});
}

TEST_F(AppDelegateQuitTest, ChangesThatSaveQuit)
{
    context->changes = true;
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(context->saveCalls, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateQuitTest, ASaveErrorAsksWhetherToQuitAnyway)
{
    context->changes = true;
    context->saveError = "disk full";
    // The second button keeps the program running; any other answer (including
    // closing the alert without a button) quits.
    const struct
    {
        // The answer is a button index in the order of buttonTitles: 0 is "Quit anyway", 1 is
        // "Cancel", and -1 is no button at all. So answer 1 must give requestQuit() == false and
        // no quit, while 0 and -1 give true and one quit.
        int answer;
        bool quits;
    } cases[] = {{1, false}, {0, true}, {-1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new presenter per case starts with an empty list, which is why one alert is expected
        // in each round.
        auto alerts = FakeAlertPresenter::install(c.answer);
        // A delegate that has quit once does not run its quit action again, so reusing one would
        // make the -1 case depend on the 0 case before it. The script is still shared, so its save
        // count adds up over the rounds.
        AppDelegate fresh;
        fresh.setPersistentContainer(std::make_unique<FakeContainer>(context));
        int freshQuits = 0;
        fresh.setQuitAction([&] { ++freshQuits; });

        EXPECT_EQ(fresh.requestQuit(), c.quits);
        EXPECT_EQ(freshQuits, c.quits ? 1 : 0);
        // Must stop the test here, because front() on an empty list is undefined.
        ASSERT_EQ(alerts->shown.size(), 1);
        const platform::Alert& alert = alerts->shown.front();
        EXPECT_EQ(alert.messageText, "Could not save changes while quitting. Quit anyway?");
        EXPECT_EQ(alert.informativeText,
                  "Quitting now will lose any changes you have made since the last successful save");
        EXPECT_EQ(alert.buttonTitles(), QStringList({"Quit anyway", "Cancel"}));
    }
}

TEST_F(AppDelegateQuitTest, QuitsOnlyOnceHoweverOftenItIsAsked)
{
    context->changes = true;
    EXPECT_TRUE(delegate.requestQuit());
    // The script goes on answering that there are changes after a save, so running the sequence a
    // second time would raise saveCalls to 2. The second request still answers true.
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(context->saveCalls, 1);
}

TEST_F(AppDelegateQuitTest, ACancelledQuitCanBeAskedAgain)
{
    context->commits = false;
    // A refusal must not leave the delegate marked as quitting, or the next request would skip the
    // quit action and leave quits at 0.
    EXPECT_FALSE(delegate.requestQuit());
    context->commits = true;
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateQuitTest, ClosingTheMainWindowGoesThroughTheQuitTimeSave)
{
    // Declared before the window, which is given a pointer to it, so that it is destroyed after
    // the window.
    platform::Storyboard storyboard{"Main"};
    MainStoryboard::registerControllers(storyboard);
    MainWindow window(&storyboard);
    delegate.setMainWindow(&window);
    window.show();

    // Refused: the window stays open and the program runs on.
    context->commits = false;
    platform::SystemLog::Capture log;
    // QWidget::close() answers false when the close event is ignored, which is how the delegate's
    // refusal reaches the caller.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(log.lines().size(), 1);

    context->commits = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 1);
}

TEST(AppDelegateTest, TheRealContainerIsMadeOnFirstQuitAndAnUnchangedOneQuits)
{
    AppDelegate delegate;
    int quits = 0;
    delegate.setQuitAction([&] { ++quits; });
    // No container was injected, so the delegate has to make its own during this call.
    EXPECT_TRUE(delegate.requestQuit());
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(delegate.persistentContainer());
    EXPECT_TRUE(QFileInfo::exists(delegate.persistentContainer()->path()));
}

// A container that cannot be made (its directory read-only, the disk full)
// holds nothing to lose: quitting logs why and ends as usual. Each case runs in
// a child that cannot write where the container goes.
TEST(AppDelegateTest, AContainerThatCannotBeMadeIsLoggedAndTheQuitGoesOn)
{
    const struct
    {
        const char* name;
        // Runs in the child and answers whether the restriction took hold; on false the child
        // exits with 3 instead of testing a directory it can still write to.
        std::function<bool(const QString& dataHome)> forbidWriting;
    } cases[] = {
        {"read-only directory",
         [](const QString& dataHome) {
             // Made while the parent directory is still writable; once the permissions below are
             // set, it could no longer be created.
             QDir().mkpath(dataHome + "/Quillmere");
             QFile::setPermissions(dataHome + "/Quillmere", QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadOther | QFileDevice::ExeOther);
             QFile::setPermissions(dataHome, QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadOther | QFileDevice::ExeOther);
             // Root ignores permission bits, so a root child has to give up its identity for the
             // directory to be read-only to it. The group goes first, because after setuid the
             // process may no longer change it.
             return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
         }},
        {"full disk",
         [](const QString&) {
             // Exceeding the file size limit raises SIGXFSZ, which ends the process by default.
             // Ignored, it lets the write fail with an error that the code under test can handle.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit none{0, 0};
             return setrlimit(RLIMIT_FSIZE, &none) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home(QDir::tempPath() + "/quit-XXXXXX");
        ASSERT_TRUE(home.isValid());
        // QTemporaryDir gives access to its owner alone; a child that has dropped root needs read
        // and search rights for others to reach the data directory.
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString dataHome = home.filePath("data");
        QDir().mkpath(dataHome);
        AppDelegate delegate;
        int quits = 0;
        delegate.setQuitAction([&] { ++quits; });
        // The identity change, size limit and environment variable cannot be undone easily, so
        // they are confined to a child. It starts with copies of the delegate and of quits, and
        // its changes to them never reach the parent.
        const pid_t child = fork();
        if (child == 0) {
            if (!c.forbidWriting(dataHome))
                _exit(3);
            // Set before requestQuit, since the container's location is settled when the container
            // is made.
            qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
            platform::SystemLog::Capture log;
            const bool quit = delegate.requestQuit();
            const bool logged = log.lines().size() == 1 && log.lines().first().startsWith("Unresolved error ");
            // _exit skips destructors and the test runner's own ending; a normal return would let
            // the child's copy of home delete the directory and carry on with the remaining tests.
            // The code is 0 when everything held and 2 when the quit or the log line was wrong.
            _exit(quit && quits == 1 && logged ? 0 : 2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Write permission comes back so that QTemporaryDir can delete the tree. The inner
        // directory may not exist in the full-disk case; the result is ignored.
        QFile::setPermissions(dataHome, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(dataHome + "/Quillmere", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(AppDelegateTest, OnAFreshInstallationOnlyTheFirstOnboardingHintIsDue)
{
    auto& defaults = platform::UserDefaults::standard();
    for (const char* key : {"isShowingStep1", "isShowingStep2", "isShowingStep3"})
        defaults.remove(key);
    AppDelegate delegate;
    // Nothing is stored under the key at this point, so true can only come from the default that
    // the delegate's constructor registered.
    EXPECT_TRUE(defaults.boolValue("isShowingStep1"));
    EXPECT_FALSE(defaults.boolValue("isShowingStep2"));
    EXPECT_FALSE(defaults.boolValue("isShowingStep3"));
    // Registered, not written: a value the user stored wins.
    defaults.set("isShowingStep1", false);
    // Constructing a second delegate registers the defaults again, which must not hide the stored
    // false.
    AppDelegate again;
    EXPECT_FALSE(defaults.boolValue("isShowingStep1"));
    defaults.remove("isShowingStep1");
}

// Closes the local store and removes its file; answers the file's path.
QString withoutLocalStore(RealmManager& manager)
{
    const QString path = RealmManager::localConfiguration().path;
    if (manager.realm)
        manager.realm->close();
    manager.realm.reset();
    // Comes after the store is closed and released, so no open store still holds the file. The
    // directory is then created, letting callers write a file there even if no store ever existed.
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

// A local store that is refused is said so at start-up, naming the file and the
// reason; the file stays as it was.
TEST(AppDelegateTest, ARefusedLocalStoreIsReportedAndLeftAsItIs)
{
    auto& manager = RealmManager::shared();
    const QString path = withoutLocalStore(manager);
    const QByteArray garbage = QByteArray("not a store at all\n").repeated(50);
    {
        // The enclosing block closes the file, which flushes the bytes to disk before
        // setupLocalRealm opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    manager.setupLocalRealm();
    ASSERT_TRUE(manager.localStoreFailure());

    auto alerts = FakeAlertPresenter::install();
    AppDelegate delegate;
    delegate.reportRefusedLocalStore();
    ASSERT_EQ(alerts->shown.size(), 1);
    const platform::Alert& alert = alerts->shown.first();
    EXPECT_EQ(alert.style, platform::Alert::Style::Warning);
    EXPECT_EQ(alert.messageText, "Quillmere could not open its data file");
    EXPECT_TRUE(alert.informativeText.contains(path));
    EXPECT_TRUE(alert.informativeText.contains("not a store file"));
    EXPECT_TRUE(alert.informativeText.contains("Changes you make now will not be kept."));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
    file.close();

    // A store that opens says nothing.
    QFile::remove(path);
    // With the file gone, a new store is created and the earlier failure is cleared. The same
    // presenter is still installed, so a count that stays at 1 shows the second report was silent.
    manager.setupLocalRealm();
    EXPECT_FALSE(manager.localStoreFailure());
    delegate.reportRefusedLocalStore();
    EXPECT_EQ(alerts->shown.size(), 1);
    manager.realm->close();
    manager.realm.reset();
}

// At start-up the explanation of a refused store comes first; the notification
// question waits until it is closed instead of opening over it.
TEST(AppDelegateTest, TheNotificationQuestionWaitsForTheRefusedStoresExplanation)
{
    // A presenter whose alerts stay open a while, running the event loop as a modal one does.
    struct SlowPresenter : platform::AlertPresenter
    {
        QStringList* events;
        bool open = false;
        int runModal(const platform::Alert& alert) override
        {
            open = true;
            *events << "shown: " + alert.messageText;
            // Keeps the event loop turning while the alert counts as open. A notification request
            // that had merely been queued would run in these 200 ms and be recorded as "asked over
            // an alert".
            testsupport::spin(200);
            *events << "closed: " + alert.messageText;
            open = false;
            return 0;
        }
        void beginSheet(const platform::Alert&, QWidget*, std::function<void(int)>) override {}
    };
    struct AskingCenter : testsupport::FakeUserNotificationCenter
    {
        AskingCenter(QStringList* events, const bool* modalOpen)
            : FakeUserNotificationCenter(std::make_shared<Shared>()), events(events), modalOpen(modalOpen)
        {
        }
        void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override
        {
            *events << (*modalOpen ? "asked over an alert" : "asked");
            // Answers at once, so the order of events depends only on when the delegate asks.
            completion(true, std::nullopt);
        }
        QStringList* events;
        const bool* modalOpen;
    };

    auto& manager = RealmManager::shared();
    const QString path = withoutLocalStore(manager);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a store at all\n").repeated(50));
    }
    manager.setupLocalRealm();
    ASSERT_TRUE(manager.localStoreFailure());

    QStringList events;
    auto presenter = std::make_unique<SlowPresenter>();
    presenter->events = &events;
    // Taken before the presenter is moved away. Moving the unique_ptr leaves the object where it
    // is, so the pointer holds for as long as the presenter stays installed.
    const bool* modalOpen = &presenter->open;
    platform::AlertPresenter::setCurrent(std::move(presenter));
    platform::UserNotificationCenter::setCurrent(std::make_unique<AskingCenter>(&events, modalOpen));
    {
        AppDelegate delegate;
        delegate.presentStartUpAlerts();
    }
    EXPECT_EQ(events, (QStringList{"shown: Quillmere could not open its data file",
                                   "closed: Quillmere could not open its data file", "asked"}));

    // The center goes first because it points at the presenter's open flag.
    platform::UserNotificationCenter::setCurrent(nullptr);
    platform::AlertPresenter::setCurrent(nullptr);
    QFile::remove(path);
    manager.setupLocalRealm();
    manager.realm->close();
    manager.realm.reset();
}

// A local store whose file turns out damaged once it has opened (the check
// runs beside the first reads) stops being the store in use, is reported, and
// is left as it was.
TEST(AppDelegateTest, ALocalStoreFoundDamagedAfterItOpenedIsReportedAndLeftAsItIs)
{
    auto& manager = RealmManager::shared();
    const QString path = withoutLocalStore(manager);
    {
        auto s = store::Store::open(RealmManager::localConfiguration());
        s->write([&] {
            // Enough rows to spread the file over many 4096-byte blocks, so that one in the middle
            // can be damaged while the start stays intact.
            for (int i = 0; i < 1000; ++i) {
                QMProject p;
                p._id = store::ObjectId::generate();
                p.name = QString("Project %1 with a name that takes room").arg(i);
                s->add(p);
            }
        });
        s->close();
    }
    QByteArray damaged;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Rounds down to the start of the middle block: a file of 409600 bytes has 100 blocks, so
        // block 50 is chosen, at offset 204800.
        ASSERT_TRUE(file.seek(file.size() / 4096 / 2 * 4096));
        file.write(QByteArray(4096, '\x5a'));
        file.seek(0);
        // Read back after the damage, as the reference for showing that detection and reporting
        // changed nothing in the file.
        damaged = file.readAll();
    }
    manager.setupLocalRealm();
    ASSERT_TRUE(manager.realm) << "a file in the write-ahead journal opens before its check has answered";

    auto alerts = FakeAlertPresenter::install();
    AppDelegate delegate;
    delegate.reportLocalStoreRefusals();
    // The check may answer after the report call has returned, so the alert is waited for, not
    // expected at once.
    ASSERT_TRUE(testsupport::waitFor([&] { return alerts->shown.size() == 1; }));
    EXPECT_FALSE(manager.realm);
    ASSERT_TRUE(manager.localStoreFailure());
    EXPECT_TRUE(alerts->shown.first().informativeText.contains("damaged")) << alerts->shown.first().informativeText.toStdString();
    manager.createDefaultSettingsIfNeeded(); // takes the path of a store that is not open
    // Gives a second, unwanted alert time to appear before the count is checked.
    testsupport::spin(50);
    EXPECT_EQ(alerts->shown.size(), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    file.close();
    QFile::remove(path);
    // The manager outlives this test's delegate, so a handler left behind could be called after
    // the delegate is gone.
    manager.setLocalStoreRefusedHandler({});
}

// URL events reach the Google authorization in progress, if any.
class AppDelegateUrlEventTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed after the delegate member was constructed, so the delegate has to look up the
        // shared instance when an event arrives. The fakes share oauth and keychain with the
        // fixture, which keeps them inspectable after ownership has moved.
        GCorvane::setShared(std::make_unique<GCorvane>(
            std::make_unique<testsupport::FakeOAuthClient>(oauth),
            std::make_unique<cloud::KeychainStore>(std::make_unique<testsupport::FakeSecretStore>(keychain)),
            GCorvane::Settings{"https://id.example.com", "123-abc.apps.googleusercontent.com", "s3cr3tClientSecret000001"}));
    }
    void TearDown() override { GCorvane::setShared(nullptr); }

    std::shared_ptr<testsupport::FakeOAuthClient::Script> oauth = std::make_shared<testsupport::FakeOAuthClient::Script>();
    std::shared_ptr<testsupport::FakeSecretStore::Contents> keychain = std::make_shared<testsupport::FakeSecretStore::Contents>();
    AppDelegate delegate;
    platform::SystemLog::Capture log;
};

TEST_F(AppDelegateUrlEventTest, WithNoFlowInProgressNothingChanges)
{
    // The URL is a well-formed redirect, so the lack of any effect comes from there being no flow,
    // not from the URL being rejected.
    delegate.handleUrlEvent("com.googleusercontent.apps.123-abc:/oauthredirect?code=c&state=s");
    EXPECT_EQ(GCorvane::shared().currentAuthorizationFlow(), nullptr);
    EXPECT_EQ(GCorvane::shared().authorization(), nullptr);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(AppDelegateUrlEventTest, AMissingOrBadUrlIsIgnoredAndAGoodOneEndsTheFlow)
{
    GCorvane::shared().startAuthorization();
    // The flow does not have to exist when startAuthorization returns, and back() on an empty list
    // is undefined.
    ASSERT_TRUE(testsupport::waitFor([&] { return !oauth->flows.empty(); }));
    const auto flow = oauth->flows.back();

    for (const char* text : {"", "not a url", "://no-scheme", "http://exa mple.com/"})
        delegate.handleUrlEvent(text);
    // Zero resumes and a flow still in progress show that a bad URL neither reaches nor cancels
    // the authorization, so the good redirect below can still finish it.
    EXPECT_EQ(flow->resumes, 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_NE(GCorvane::shared().currentAuthorizationFlow(), nullptr);

    delegate.handleUrlEvent(flow->acceptedRedirect().toString());
    EXPECT_EQ(flow->resumes, 1);
    EXPECT_EQ(GCorvane::shared().currentAuthorizationFlow(), nullptr);
}

} // namespace
