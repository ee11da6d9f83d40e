/*
 * Checks the general settings pane against a Realm store, with fakes in place of the alert
 * presenter and the sign-in service. The first tests click switches and read the result from the
 * store, from a newly built pane, or from the recorded alert when storing fails. The deletion
 * tests click the delete button, let the fake alert answer the confirmation, and then check that
 * records, signed-in user and quit request are untouched. The last suite renders the pane in light
 * and dark and measures its layout. Each test prepares its settings or records before it builds a
 * pane.
 */
#include "SettingsTestSupport.h"
#include "cloud/HostedAuth.h"
#include "platform/Console.h"
#include "support/FakeNotifications.h"
#include "support/RealmManagerFixture.h"
#include "support/TimerFakes.h"
#include "support/WidgetChecks.h"
#include "ui/kit/BorderButton.h"
#include "ui/settings/GeneralSettingsViewController.h"
#include "ui/kit/ToggleSwitch.h"

#include <QLabel>

namespace {

// Looks a switch up by its object name. findChild gives null when no ToggleSwitch has that name,
// and the callers use the result unchecked, so a renamed switch shows up here as a crash.
ToggleSwitch* toggle(QWidget& pane, const char* identifier)
{
    return pane.findChild<ToggleSwitch*>(identifier);
}

// Installs two global fakes on top of the Realm fixture: the alert presenter and the auth service.
// Both must be taken out again in TearDown, or the next test would inherit them.
class GeneralSettingsPaneTest : public RealmManagerFixture
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        alerts = testsupport::FakeAlertPresenter::install(1); // "Delete" in the confirmation
        auto fake = std::make_unique<FakeAuth>();
        // The raw pointer is taken before the move below, because HostedAuth then owns the fake
        // while the tests still set its user.
        auth = fake.get();
        cloud::HostedAuth::setAuth(std::move(fake));
    }
    void TearDown() override
    {
        // The globals are cleared before the base fixture takes down the store. From here on the
        // auth member must not be used.
        cloud::HostedAuth::setAuth(nullptr);
        platform::AlertPresenter::setCurrent(nullptr);
        RealmManagerFixture::TearDown();
    }

    // Adds one project and one task that belongs to it, so the deletion tests can expect a count
    // of 1 for each. An ASSERT in this helper ends the helper only; the calling test goes on.
    void addRecords()
    {
        manager().createDefaultSettingsIfNeeded();
        auto project = manager().addProject("Kept");
        ASSERT_TRUE(project);
        QMTask task;
        task.name = "Write";
        // The task is tied to its project through oldId, not through an object reference.
        task.project_id = project->oldId;
        ASSERT_TRUE(manager().addTask(task));
    }

    // State shared with the installed presenter: tests read the alerts from shown and choose the
    // pressed button through answer.
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
    FakeAuth* auth = nullptr;
};

TEST_F(GeneralSettingsPaneTest, SwitchesShowTheStoreAndStoreEachChangeAtOnce)
{
    manager().createDefaultSettingsIfNeeded();
    {
        // The inner scope destroys this pane before the next is built, so what the second one
        // shows can only have come from the store.
        GeneralSettingsViewController pane;
        EXPECT_TRUE(toggle(pane, "submitStatsSwitch")->isChecked()) << "on when the key has no value";
        EXPECT_FALSE(toggle(pane, "isTickSound")->isChecked());
        EXPECT_FALSE(toggle(pane, "hide_task_completed")->isChecked());
        EXPECT_EQ(pane.switchMappings.size(), 3);
        // The switch submitStatsSwitch stands for the key isSubmitLeaderboard. It shows on while
        // that key is absent, and building the pane must not write the default.
        EXPECT_FALSE(manager().boolSetting("isSubmitLeaderboard").has_value()) << "showing is not storing";

        toggle(pane, "isTickSound")->click();
        EXPECT_EQ(manager().boolSetting("isTickSound"), true);
        // This switch started on, so one click turns it off and stores an explicit false, which is
        // distinct from the absent value before.
        toggle(pane, "submitStatsSwitch")->click();
        EXPECT_EQ(manager().boolSetting("isSubmitLeaderboard"), false);
        EXPECT_TRUE(alerts->shown.isEmpty());
    }
    GeneralSettingsViewController again;
    EXPECT_FALSE(toggle(again, "submitStatsSwitch")->isChecked());
    EXPECT_TRUE(toggle(again, "isTickSound")->isChecked());
    EXPECT_FALSE(toggle(again, "hide_task_completed")->isChecked());
}

TEST_F(GeneralSettingsPaneTest, ASwitchTheStoreRefusesGoesBack)
{
    manager().createDefaultSettingsIfNeeded();
    GeneralSettingsViewController pane;
    // The store goes away after the pane has read its values, so the failure comes from the click
    // and not from loading.
    manager().realm.reset(); // the store is gone: nothing can be stored
    ToggleSwitch* hide = toggle(pane, "hide_task_completed");
    hide->click();
    // Off, clicked to on, refused, and so back to off: the switch must not show a value that was
    // not stored.
    EXPECT_FALSE(hide->isChecked());
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Error");
    EXPECT_EQ(alerts->shown[0].informativeText, "Failed to update settings");
}

TEST_F(GeneralSettingsPaneTest, CancelInTheConfirmationChangesNothing)
{
    addRecords();
    auth->user = cloud::AuthUser{"u1", QString("one@example.com"), {}, {}};
    // Answers are indexes into the button list checked below: 0 is "Cancel", 1 is "Delete".
    alerts->answer = 0;
    bool quitAsked = false;
    GeneralSettingsViewController pane;
    // The callback both records the call and returns true, since the assignment yields the
    // assigned value.
    pane.setQuitRequest([&] { return quitAsked = true; });
    pane.show();
    pane.deleteAccountButton->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Delete Account");
    EXPECT_EQ(alerts->shown[0].informativeText,
              "Are you sure you want to delete your account? This action cannot be undone.");
    EXPECT_EQ(alerts->shown[0].buttons, QStringList({"Cancel", "Delete"}));
    EXPECT_EQ(store->objects<QMProject>().size(), 1);
    EXPECT_TRUE(auth->user);
    EXPECT_FALSE(quitAsked);
}

// The deletion's refusals, each before anything is deleted.
TEST_F(GeneralSettingsPaneTest, ADeletionThatCannotReachTheUsersSyncedStoreSaysWhyAndKeepsEverything)
{
    struct Case
    {
        const char* name;
        bool signedIn;
        bool storeOpen;
        const char* message;
    };
    // The third case has a user and an open store, but that store is a local one, which the
    // deletion does not accept in place of the synced one.
    const Case cases[] = {
        {"signed out", false, true, "You must be signed in to delete your account."},
        {"no store", true, false, "An error occurred while deleting your account: Realm is not initialized"},
        {"local store", true, true, "An error occurred while deleting your account: Cloud Realm is not accessible"},
    };
    // Added once for all three cases: because each refusal leaves the data alone, the counts must
    // still be 1 after the last.
    addRecords();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared between the cases, so it is emptied to keep the indexes below
        // valid.
        alerts->shown.clear();
        if (c.signedIn)
            auth->user = cloud::AuthUser{"u1", QString("one@example.com"), {}, {}};
        else
            auth->user.reset();
        // Only the manager loses its realm in the "no store" case. The fixture's store keeps it
        // open, so the records can still be counted afterwards.
        manager().realm = c.storeOpen ? store : nullptr;
        bool quitAsked = false;
        GeneralSettingsViewController pane;
        pane.setQuitRequest([&] { return quitAsked = true; });
        pane.show();
        pane.deleteAccountButton->click();
        // The first alert is the confirmation, answered with "Delete" from SetUp; the second
        // carries the refusal.
        ASSERT_EQ(alerts->shown.size(), 2);
        EXPECT_EQ(alerts->shown[1].messageText, "Error");
        EXPECT_EQ(alerts->shown[1].style, platform::Alert::Style::Warning);
        EXPECT_EQ(alerts->shown[1].informativeText, c.message);
        EXPECT_EQ(store->objects<QMProject>().size(), 1);
        EXPECT_EQ(store->objects<QMTask>().size(), 1);
        EXPECT_EQ(bool(auth->user), c.signedIn);
        EXPECT_FALSE(quitAsked);
    }
}

// The parameter is true for dark and false for light.
class GeneralSettingsLookTest : public RealmManagerFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(GeneralSettingsLookTest, ShowsThreeRowsAndTheGreyDeleteButton)
{
    // Set before the pane is built and held until after it is destroyed.
    settingstest::ThemeMode mode(GetParam());
    manager().createDefaultSettingsIfNeeded();
    GeneralSettingsViewController pane;
    pane.resize(600, 400);
    pane.show();
    const QImage image = testsupport::render(&pane, GetParam() ? "general_settings_dark" : "general_settings_light");
    // A point 10 pixels in from the bottom right corner of the 600 x 400 pane, clear of the rows,
    // so it shows the plain background.
    EXPECT_EQ(image.pixelColor(590, 390), GetParam() ? QColor("#1C2021") : QColor("#F5F7F8"));
    for (const char* text : {"Submit stats to leaderboard", "Enable Tick Sound", "Hide Completed Tasks", "Delete Account"})
        EXPECT_TRUE(testsupport::visibleTexts(&pane).contains(text)) << text;
    EXPECT_FALSE(testsupport::visibleTexts(&pane).contains(QStringLiteral("Deleting\u2026")));
    EXPECT_TRUE(testsupport::clippedTexts(&pane).isEmpty()) << testsupport::clippedTexts(&pane).join(", ").toStdString();

    ToggleSwitch* first = toggle(pane, "submitStatsSwitch");
    ToggleSwitch* second = toggle(pane, "isTickSound");
    EXPECT_EQ(first->geometry().topLeft(), QPoint(20, 20));
    // QRect::bottom() is the last row inside the rectangle, so the 1 steps just outside it and the
    // 20 is the gap. A switch at y 20 that is 20 high has bottom 39, which would put the next at
    // 60.
    EXPECT_EQ(second->y(), first->geometry().bottom() + 1 + 20);
    EXPECT_EQ(second->x(), 20);
    QLabel* label = nullptr;
    for (QLabel* l : pane.findChildren<QLabel*>()) {
        if (l->text() == "Submit stats to leaderboard")
            label = l;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x(), first->geometry().right() + 1 + 10);
    EXPECT_NEAR(label->geometry().center().y(), first->geometry().center().y(), 1);
    EXPECT_EQ(pane.deleteAccountButton->size(), QSize(120, 25));
    EXPECT_EQ(pane.deleteAccountButton->x(), 20);
    // The same grey is expected in both themes, so it does not depend on the parameter.
    EXPECT_EQ(pane.deleteAccountButton->appliedTitleColor(), QColor("#5D6672"));
    EXPECT_EQ(pane.deleteAccountButton->appliedBorderColor(), QColor("#5D6672"));
}

INSTANTIATE_TEST_SUITE_P(Themes, GeneralSettingsLookTest, ::testing::Bool());

} // namespace
