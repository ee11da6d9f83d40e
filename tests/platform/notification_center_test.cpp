/*
 * Drives the desktop notification center through its public calls, first over a bus connection
 * that was never opened, then against a fake notification service on a private session bus. The
 * base fixture keeps the pending file and the settings in a temporary directory, so destroying a
 * center and making another over the same paths plays a restart of the program. Answers arrive
 * through callbacks after the call has returned, so the tests store them in locals and wait before
 * reading them. Permission prompts go to a fake alert presenter, whose answer a test can change
 * before the next prompt.
 */
#include "FakeNotificationService.h"
#include "platform/Console.h"
#include "platform/DesktopNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::AuthorizationStatus;
using platform::CalendarTrigger;
using platform::DesktopNotificationCenter;
using platform::NotificationRequest;
using platform::TimeIntervalTrigger;
using testsupport::waitUntil;

NotificationRequest request(const QString& id, std::variant<TimeIntervalTrigger, CalendarTrigger> trigger,
                            const QString& title = "Time's Up!", const QString& body = "Time for a short break")
{
    // The third content value is the sound flag, so each request built here has sound on; the
    // restart test and the sound hint checked on the bus depend on it.
    return NotificationRequest{id, {title, body, true}, trigger};
}

// Keeps the order of the list, so a comparison with the result checks the order of the pending
// requests as well as their names.
QStringList identifiers(const QList<NotificationRequest>& requests)
{
    QStringList ids;
    for (const auto& r : requests)
        ids.append(r.identifier);
    return ids;
}

// Waits for an add to answer and gives its error.
std::optional<QString> addAndWait(platform::UserNotificationCenter& center, const NotificationRequest& r)
{
    bool answered = false;
    std::optional<QString> error;
    center.add(r, [&](std::optional<QString> e) {
        answered = true;
        error = e;
    });
    EXPECT_FALSE(answered); // later, never while adding
    EXPECT_TRUE(waitUntil([&] { return answered; }, 2000));
    // An empty result means the request was accepted. It is also empty after a timeout, but then
    // the expectation above has already failed the test.
    return error;
}

class DesktopNotificationCenterTest : public ::testing::Test
{
protected:
    // Prompts are answered with button 0, which is "Allow"; tests that need a refusal set the
    // answer to 1 before the prompt appears.
    void SetUp() override { alerts = testsupport::FakeAlertPresenter::install(0); }
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    // The default argument names a connection nobody has opened, so Qt gives a disconnected one
    // and the center runs without any notification service.
    std::unique_ptr<DesktopNotificationCenter> makeCenter(QDBusConnection bus = QDBusConnection("quillmere-no-bus"))
    {
        return std::make_unique<DesktopNotificationCenter>(bus, pendingFile(), defaults);
    }
    // The file lies in a "data" subdirectory that the fixture does not create, so the first
    // successful add also shows that the center makes the directory itself.
    QString pendingFile() const { return dir.filePath("data/pending-notifications.json"); }

    // Declared before the defaults, because their initialiser asks this member for a path and
    // members are built in declaration order.
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath("defaults.conf")};
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
};

TEST_F(DesktopNotificationCenterTest, RequestsAreReplacedByIdentifierRemovedAndKeptInTheDataDirectory)
{
    auto center = makeCenter();
    EXPECT_EQ(addAndWait(*center, request("com.yourapp.notification", TimeIntervalTrigger{300})), std::nullopt);
    // Same identifier as the request before: 300 seconds and the short-break text give way to 600
    // seconds and "Time to focus", leaving one entry instead of two.
    EXPECT_EQ(addAndWait(*center, request("com.yourapp.notification", TimeIntervalTrigger{600}, "Time's Up!",
                                          "Time to focus")), std::nullopt);
    // A day ahead, so the reminder cannot come due while the test runs.
    const QDateTime reminder = QDateTime::currentDateTime().addDays(1);
    EXPECT_EQ(addAndWait(*center, request("taskNotification-65f0a1b2c3d4e5f601234567", CalendarTrigger{reminder},
                                          "Write <report> & send", "")), std::nullopt);
    EXPECT_EQ(identifiers(center->pendingRequests()),
              (QStringList{"com.yourapp.notification", "taskNotification-65f0a1b2c3d4e5f601234567"}));
    EXPECT_EQ(center->pendingRequests().first().content.body, "Time to focus");

    // A new process finds the same requests.
    center.reset();
    // The first center is already destroyed, so whatever this one lists can only have come from
    // the file.
    center = makeCenter();
    const auto pending = center->pendingRequests();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(std::get<TimeIntervalTrigger>(pending[0].trigger).seconds, 600);
    EXPECT_TRUE(pending[0].content.sound);
    EXPECT_EQ(pending[1].content.title, "Write <report> & send");
    // Compared as milliseconds since the epoch: the moment must survive the file to the
    // millisecond, while the form in which the date is written does not matter.
    EXPECT_EQ(std::get<CalendarTrigger>(pending[1].trigger).dateTime.toMSecsSinceEpoch(), reminder.toMSecsSinceEpoch());

    // The unknown identifier must be passed over without spoiling the removal of the other. The
    // check uses a second center while this one is still alive, so the removal has to be in the
    // file by the time the call returns, not at shutdown.
    center->removePendingRequests({"taskNotification-65f0a1b2c3d4e5f601234567", "unknown"});
    EXPECT_EQ(identifiers(makeCenter()->pendingRequests()), QStringList{"com.yourapp.notification"});
}

TEST_F(DesktopNotificationCenterTest, RefusesTriggersThatCanNeverFireAndDropsAPastMoment)
{
    auto center = makeCenter();
    EXPECT_TRUE(addAndWait(*center, request("a", TimeIntervalTrigger{0})).has_value());
    EXPECT_TRUE(addAndWait(*center, request("b", TimeIntervalTrigger{-5})).has_value());
    // With the second value true, 30 seconds is refused while 60 is accepted two lines further on.
    // Intervals without it may be far shorter, as the 0.1 second ones in the bus tests show, so
    // this limit belongs to that form alone.
    EXPECT_TRUE(addAndWait(*center, request("c", TimeIntervalTrigger{30, true})).has_value());
    EXPECT_TRUE(addAndWait(*center, request("d", CalendarTrigger{QDateTime()})).has_value());
    EXPECT_EQ(addAndWait(*center, request("e", TimeIntervalTrigger{60, true})), std::nullopt);
    // A reminder for a minute already gone has no next occurrence; it also replaces an older one.
    EXPECT_EQ(addAndWait(*center, request("e", CalendarTrigger{QDateTime::currentDateTime().addSecs(-60)})), std::nullopt);
    // Covers both halves at once: the four refused requests left nothing behind, and the past
    // moment for "e" removed the 60 second request added just before it.
    EXPECT_TRUE(center->pendingRequests().isEmpty());
}

// A request that cannot be written down would be gone at the next start: the
// caller is told, and nothing is pending that the file does not hold.
TEST_F(DesktopNotificationCenterTest, ARequestThatCannotBeKeptAnswersTheError)
{
    auto center = makeCenter();
    ASSERT_EQ(addAndWait(*center, request("kept", TimeIntervalTrigger{60})), std::nullopt);
    // The data directory's place is taken by a plain file: nothing can be written there.
    ASSERT_TRUE(QDir(dir.filePath("data")).removeRecursively());
    // A plain file under the directory's name makes both creating the directory and writing inside
    // it fail, whatever rights the test runs with.
    QFile blocker(dir.filePath("data"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    platform::Console::Capture console;
    const auto error = addAndWait(*center, request("lost", TimeIntervalTrigger{60}));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith("Could not save the pending notifications to ")) << error->toStdString();
    // The same center object is asked again, so the failed add must also have been taken back in
    // memory: "lost" is absent and "kept" is untouched.
    EXPECT_EQ(identifiers(center->pendingRequests()), QStringList{"kept"});
}

TEST_F(DesktopNotificationCenterTest, AnUnreadableFileIsKeptAsideAndReported)
{
    QDir().mkpath(dir.filePath("data"));
    QFile file(pendingFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The array breaks off after a comma, so it cannot be parsed as JSON.
    file.write("[{\"identifier\": \"x\", ");
    file.close();
    // Starts before the center is made, because the file is read, and the failure reported, during
    // construction.
    platform::Console::Capture capture;
    auto center = makeCenter();
    EXPECT_TRUE(center->pendingRequests().isEmpty());
    EXPECT_TRUE(capture.containsPrefix("Pending notifications could not be read"));
    const QStringList kept = QDir(dir.filePath("data")).entryList({"pending-notifications.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(dir.filePath("data/" + kept.first()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    // The copy set aside must hold the damaged text byte for byte, so that nothing the user had is
    // lost.
    EXPECT_EQ(keptFile.readAll(), "[{\"identifier\": \"x\", ");
}

TEST_F(DesktopNotificationCenterTest, WithoutTheServiceNothingIsAllowed)
{
    auto center = makeCenter();
    std::optional<AuthorizationStatus> status;
    center->getAuthorizationStatus([&](AuthorizationStatus s) { status = s; });
    // Still empty straight after the call: even with no service to ask, the answer comes later and
    // not from inside the call.
    EXPECT_FALSE(status.has_value());
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
    // No answer is stored yet, and a missing service must not turn that into a refusal.
    EXPECT_EQ(*status, AuthorizationStatus::NotDetermined);

    std::optional<std::pair<bool, std::optional<QString>>> answer;
    center->requestAuthorization([&](bool granted, std::optional<QString> error) { answer = {granted, error}; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->first);
    ASSERT_TRUE(answer->second.has_value());
    EXPECT_TRUE(answer->second->contains("notification service"));
    EXPECT_TRUE(alerts->shown.isEmpty()); // nobody is asked while nothing could be shown

    // Allowed by the user once, but the service is away: denied for now.
    defaults.set(DesktopNotificationCenter::authorizationKey, "authorized");
    status.reset();
    center->getAuthorizationStatus([&](AuthorizationStatus s) { status = s; });
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, AuthorizationStatus::Denied);
}

// --- against a notification service on a private session bus ------------------

class DesktopNotificationBusTest : public DesktopNotificationCenterTest
{
protected:
    void SetUp() override
    {
        // Skipping comes before anything is built, but GoogleTest still runs TearDown afterwards,
        // so that method has to cope with members that are null.
        if (!qEnvironmentVariableIsSet("QUILLMERE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus (the platform_dbus run)";
        DesktopNotificationCenterTest::SetUp();
        // The service gets a named connection of its own, so it and the center are two separate
        // clients of the bus and their messages really travel over it.
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-service"));
        ASSERT_TRUE(serviceBus->isConnected());
        service = std::make_unique<FakeNotificationService>(*serviceBus);
        ASSERT_TRUE(service->registerOnBus());
        center = makeCenter(QDBusConnection::sessionBus());
    }
    void TearDown() override
    {
        // The center goes first, while the service it talks to still exists; the service follows
        // while its connection is still open.
        center.reset();
        service.reset();
        // Null when SetUp skipped the test, in which case no connection was opened under that
        // name.
        if (serviceBus)
            QDBusConnection::disconnectFromBus("fake-notification-service");
        DesktopNotificationCenterTest::TearDown();
    }

    bool requestAuthorization()
    {
        std::optional<bool> granted;
        center->requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
        EXPECT_TRUE(waitUntil([&] { return granted.has_value(); }));
        // Without an answer in time this gives false, but the expectation above has then failed
        // already, so a timeout cannot pass for a refusal.
        return granted.value_or(false);
    }

    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<DesktopNotificationCenter> center;
};

TEST_F(DesktopNotificationBusTest, TheUserIsAskedOnceAndTheAnswerIsKept)
{
    EXPECT_TRUE(requestAuthorization());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().buttons, (QStringList{"Allow", "Don't Allow"}));
    EXPECT_TRUE(requestAuthorization());
    // Still one prompt after two requests: the second was answered from the stored choice.
    EXPECT_EQ(alerts->shown.size(), 1);
    std::optional<AuthorizationStatus> status;
    center->getAuthorizationStatus([&](AuthorizationStatus s) { status = s; });
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, AuthorizationStatus::Authorized);

    // Asking from the settings again can take it back.
    alerts->answer = 1;
    // Prompts again although an answer is stored, and this time the presenter picks button 1,
    // "Don't Allow".
    center->openNotificationSettings();
    status.reset();
    center->getAuthorizationStatus([&](AuthorizationStatus s) { status = s; });
    ASSERT_TRUE(waitUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, AuthorizationStatus::Denied);
    EXPECT_FALSE(requestAuthorization());
}

TEST_F(DesktopNotificationBusTest, ADueRequestIsShownAsPlainTextAndReplacesItsEarlierNotification)
{
    ASSERT_TRUE(requestAuthorization());
    QStringList delivered;
    // Dropped requests get a suffix, so the final comparison with the bare identifiers also proves
    // that both notifications were really shown.
    QObject::connect(center.get(), &DesktopNotificationCenter::delivered,
                     [&](const QString& id, bool shown) { delivered.append(id + (shown ? "" : " (dropped)")); });
    addAndWait(*center, request("com.yourapp.notification", TimeIntervalTrigger{0.2}, "Time's Up!",
                                "Break <over> & back"));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 1; }, 3000));
    ASSERT_EQ(service->shown.size(), 1);
    // A copy, because the second notification is appended to the same list later and its id is
    // still needed then.
    const FakeNotificationService::Shown first = service->shown.first();
    EXPECT_EQ(first.appName, "Quillmere");
    EXPECT_EQ(first.summary, "Time's Up!");
    EXPECT_EQ(first.body, "Break &lt;over&gt; &amp; back"); // the service reads markup
    EXPECT_EQ(first.hints.value("sound-name").toString(), "message-new-instant");
    // Zero means a new notification that replaces none.
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_TRUE(center->pendingRequests().isEmpty());

    addAndWait(*center, request("com.yourapp.notification", TimeIntervalTrigger{0.1}));
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }, 3000));
    ASSERT_EQ(service->shown.size(), 2);
    // The first request had already left the pending list, so the center must remember the id the
    // service gave it, filed under the request's identifier.
    EXPECT_EQ(service->shown[1].replacesId, first.id);
    EXPECT_EQ(delivered, (QStringList{"com.yourapp.notification", "com.yourapp.notification"}));
}

TEST_F(DesktopNotificationBusTest, ARequestDueWhileTheProgramWasAwayFiresAtTheNextStart)
{
    ASSERT_TRUE(requestAuthorization());
    addAndWait(*center, request("taskNotification-1", CalendarTrigger{QDateTime::currentDateTime().addSecs(1)}));
    center.reset(); // the program ends before the moment
    // 1200 ms is longer than the one second trigger, so the moment passes while no center exists.
    testsupport::processEventsFor(1200);
    EXPECT_TRUE(service->shown.isEmpty());
    // The overdue request is loaded from the file and fires late. That differs from adding a
    // request whose moment is already past, which is dropped.
    center = makeCenter(QDBusConnection::sessionBus());
    ASSERT_TRUE(waitUntil([&] { return service->shown.size() == 1; }, 3000));
    EXPECT_TRUE(center->pendingRequests().isEmpty());
}

TEST_F(DesktopNotificationBusTest, NothingIsShownWhenTheUserRefused)
{
    alerts->answer = 1;
    EXPECT_FALSE(requestAuthorization());
    QStringList dropped;
    QObject::connect(center.get(), &DesktopNotificationCenter::delivered, [&](const QString& id, bool shown) {
        if (!shown)
            dropped.append(id);
    });
    addAndWait(*center, request("x", TimeIntervalTrigger{0.1}));
    // A refused request still reports itself, with shown false. Waiting for that signal gives a
    // definite moment at which the service can be checked for having received nothing.
    ASSERT_TRUE(waitUntil([&] { return !dropped.isEmpty(); }, 3000));
    EXPECT_TRUE(service->shown.isEmpty());
}

} // namespace
