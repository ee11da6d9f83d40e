/*
 * Runs the timer engine against the real desktop notification centre, with a fake service at the
 * far end of a D-Bus session bus recording what would be shown. An interval's end becomes a
 * pending request in the centre, and after its delay the centre sends it over the bus. Setup goes
 * from the far end inwards: service, centre, permission, then an engine that uses that centre;
 * teardown goes the other way.
 */
#include "TimerEngineFixture.h"
#include "platform/Console.h"
#include "platform/DesktopNotificationCenter.h"
#include "platform/FakeNotificationService.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"

namespace {

// The engine's phase notifications through the desktop's notification centre,
// delivered over a private session bus to a fake notification service.
class TimerNotificationBusTest : public TimerEngineTest
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp before anything is built, yet TearDown still runs, so teardown has
        // to cope with empty pointers.
        if (!qEnvironmentVariableIsSet("QUILLMERE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus (the services_dbus run)";
        alerts = testsupport::FakeAlertPresenter::install(0);
        // The service gets its own named connection, separate from the one the centre uses, and
        // TearDown closes it by that name.
        serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notification-service"));
        ASSERT_TRUE(serviceBus->isConnected());
        service = std::make_unique<FakeNotificationService>(*serviceBus);
        ASSERT_TRUE(service->registerOnBus());
        center = std::make_unique<platform::DesktopNotificationCenter>(
            QDBusConnection::sessionBus(), dir.filePath("pending.json"), desktopDefaults);
        std::optional<bool> granted;
        // The answer may arrive only later through the event loop, so an empty optional stands for
        // "not answered yet" as distinct from refused.
        center->requestAuthorization([&](bool g, std::optional<QString>) { granted = g; });
        ASSERT_TRUE(testsupport::waitUntil([&] { return granted.has_value(); }));
        ASSERT_TRUE(*granted);

        TimerEngineTest::SetUp();
        // The base fixture has already built an engine. Its environment is copied, only the
        // notification centre is replaced, and a second engine takes over.
        auto env = engine->environment();
        env.userNotifications = [this]() -> platform::UserNotificationCenter& { return *center; };
        engine = std::make_unique<PomodoroTimerManager>(env);
        engine->setupStatusItem();
    }

    void TearDown() override
    {
        // The engine goes first because its environment returns a reference to the centre.
        engine.reset();
        center.reset();
        service.reset();
        if (serviceBus)
            QDBusConnection::disconnectFromBus("fake-notification-service");
        platform::AlertPresenter::setCurrent(nullptr);
    }

    platform::UserDefaults desktopDefaults{dir.filePath("desktop.conf")};
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
    std::unique_ptr<QDBusConnection> serviceBus;
    std::unique_ptr<FakeNotificationService> service;
    std::unique_ptr<platform::DesktopNotificationCenter> center;
};

TEST_F(TimerNotificationBusTest, TheEndOfAnIntervalIsAnnouncedFiveSecondsLater)
{
    store->settings->work_interval = 1;
    store->settings->short_break = 1;
    startTask("Write report");
    platform::Console::Capture console;
    finishInterval();
    EXPECT_EQ(console.lines(), QStringList{"No user is currently logged in."});

    // The next end replaces the request still waiting: only the last phase shows.
    engine->resumeTimer();
    finishInterval();
    // Both ends use the same identifier, so the second request takes the first one's place and one
    // remains.
    ASSERT_EQ(center->pendingRequests().size(), 1);
    EXPECT_EQ(center->pendingRequests().first().identifier, "com.yourapp.notification");

    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !service->shown.isEmpty(); }, 9000));
    // The stopwatch starts after the request was made, so the bound is looser than the full five
    // seconds.
    EXPECT_GE(waited.elapsed(), 4000);
    // The condition is never true, so this simply runs for 300 ms, giving an unwanted second
    // notification time to arrive before the count.
    testsupport::waitUntil([] { return false; }, 300);
    ASSERT_EQ(service->shown.size(), 1);
    EXPECT_EQ(service->shown.first().summary, "Time's Up!");
    EXPECT_EQ(service->shown.first().body, "Focusing on: Write report");
    EXPECT_TRUE(center->pendingRequests().isEmpty());
}

} // namespace
