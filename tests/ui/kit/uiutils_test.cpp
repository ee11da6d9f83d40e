/*
 * Checks the shared UI helpers: date and duration texts, label styling, the bouncing hint, the
 * notification permission flow and toasts. Text helpers are compared with fixed strings, while the
 * bounce is stepped by hand to exact times before a player runs it in real time. The permission
 * tests replace the notification centre and alert presenter with fakes whose shared state both
 * scripts the answers and records the calls. Completions, frames and toast timeouts need a running
 * event loop, so those tests wait through helpers that turn it. Default locale and current fakes
 * are process-wide and must be put back afterwards.
 */
#include "platform/Popover.h"
#include "platform/UserDefaults.h"
#include "ui/kit/BouncePlayer.h"
#include "ui/kit/UIUtils.h"
#include "support/FakeNotifications.h"
#include "support/WaitFor.h"
#include "support/WidgetChecks.h"

#include <QAccessible>
#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMainWindow>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using platform::AuthorizationStatus;

// Reading needs the complete month/day/year and time text, and the result is in local time. Day 31
// cannot pass as a month, so swapping the two fields would be noticed.
TEST(UIUtilsDatesTest, ReadAndWriteTheRecordTexts)
{
    const auto date = UIUtils::parseDateTime(QString("12/31/2024 23:59:59"));
    ASSERT_TRUE(date.has_value());
    EXPECT_EQ(date->date(), QDate(2024, 12, 31));
    EXPECT_EQ(date->time(), QTime(23, 59, 59));
    EXPECT_EQ(date->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(UIUtils::shortDateString(date), "12/31/2024");
    EXPECT_EQ(UIUtils::dateTimeString(date), "12/31/2024 23:59:59");

    // Refused here are another field order, a date without a time, month 13 and an empty text.
    // None yields a partly filled date.
    for (const char* text : {"2024-12-31", "12/31/2024", "13/01/2024 10:00:00", ""})
        EXPECT_EQ(UIUtils::parseDateTime(QString(text)), std::nullopt) << text;
    // A missing value passes through as a missing value, so callers can hand over an optional
    // field without testing it first.
    EXPECT_EQ(UIUtils::parseDateTime(std::nullopt), std::nullopt);
    EXPECT_EQ(UIUtils::formatDate(std::nullopt, "MM/dd/yyyy"), std::nullopt);
}

TEST(UIUtilsDatesTest, TextsDoNotFollowTheUsersLocale)
{
    const QLocale before;
    // This locale has its own digits, so a helper that used the default locale would not reproduce
    // the ASCII text. The default applies to the whole process and is restored at the end.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const auto date = UIUtils::parseDateTime(QString("03/04/2025 08:05:00"));
    EXPECT_EQ(UIUtils::dateTimeString(date), "03/04/2025 08:05:00");
    QLocale::setDefault(before);
}

// Below 60 only minutes are given; from 60 on both parts appear, even a zero remainder. So 125 is
// 2 * 60 + 5, and 2^40 = 1099511627776 is 18325193796 * 60 + 16.
TEST(UIUtilsTest, DurationTextNeverTurnsSingular)
{
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 minutes"},     {1, "1 minutes"},         {59, "59 minutes"},
        {60, "1 hours 0 minutes"}, {61, "1 hours 1 minutes"}, {125, "2 hours 5 minutes"},
        // Leaderboard totals are 64-bit: nothing wraps past 2^31 minutes.
        {std::int64_t(1) << 40, "18325193796 hours 16 minutes"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(UIUtils::durationText(minutes), text) << minutes;
}

TEST(UIUtilsTest, StyleLabelMakesAPlainCentredLabel)
{
    QLabel label("Add a project");
    // The label first gets a filled background and editable text, so the checks below show that
    // styling switches them off and does not rely on a new label's defaults.
    label.setAutoFillBackground(true);
    label.setTextInteractionFlags(Qt::TextEditorInteraction);
    UIUtils::styleLabel(&label, QColor("#FD6246"), 13);
    EXPECT_EQ(label.font().pixelSize(), 13);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor("#FD6246"));
    EXPECT_FALSE(label.autoFillBackground());
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
}

TEST(UIUtilsTest, BounceRisesAndBrightensOnceEveryCycle)
{
    QWidget parent;
    QLabel hint("Click here", &parent);
    hint.move(40, 100);
    QPointer<QParallelAnimationGroup> group = UIUtils::bounceAnimation(&hint);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->state(), QAbstractAnimation::Stopped); // not started
    EXPECT_EQ(group->loopCount(), -1);
    EXPECT_EQ(group->duration(), 1200);
    ASSERT_EQ(group->animationCount(), 2);
    EXPECT_EQ(group->animationAt(0)->objectName(), "translation.y");
    EXPECT_EQ(group->animationAt(1)->objectName(), "opacity");

    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(hint.graphicsEffect());
    ASSERT_TRUE(effect);
    // Started and paused at once, the group moves only through setCurrentTime, so the readings do
    // not depend on the clock.
    group->start();
    group->pause();
    // One cycle (the group's loop starts the next one the same way).
    const std::tuple<int, int, double> steps[] = {{0, 105, 0.8}, {300, 103, 0.85}, {600, 100, 0.9}, {1190, 95, 1.0}};
    // The last step is 1190 and not 1200, because in an endless loop 1200 ms is already the start
    // of the next cycle, with the hint back at 105.
    for (const auto& [ms, y, opacity] : steps) {
        group->setCurrentTime(ms);
        EXPECT_NEAR(hint.y(), y, 1) << ms;
        EXPECT_NEAR(effect->opacity(), opacity, 0.01) << ms;
    }
    // A move by the owner becomes the new place.
    group->setCurrentTime(600);
    // At 600 ms the offset is zero, so the moved hint's y of 200 is also its new resting place.
    // Going back to time 0 then adds 5 and gives 205.
    hint.move(40, 200);
    group->setCurrentTime(0);
    EXPECT_EQ(hint.y(), 205);
    // Stopping puts the view back where it was, at full opacity, and a
    // restart bounces from there again.
    group->setCurrentTime(300);
    group->stop();
    EXPECT_EQ(hint.pos(), QPoint(40, 200));
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    // The second run must start from the resting place, not from where the bounce was stopped: 200
    // + 2.5 rounds to 203. If the offset had been kept, it would have been added twice.
    group->start();
    group->pause();
    group->setCurrentTime(300);
    EXPECT_EQ(hint.y(), 203);
    delete group;
    EXPECT_EQ(hint.pos(), QPoint(40, 200)); // removing the bounce puts it back too
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
}

// The guide's bounce as it is played: a few frames a second from a timer of
// its own, the group itself paused (so the animation framework's 60 Hz timer
// stays off), and nothing at all while the hint is hidden or its window minimised.
TEST(BouncePlayerTest, PlaysOnlyWhileTheHintCanBeSeen)
{
    QWidget window;
    window.resize(200, 200);
    QLabel hint(QStringLiteral("\u2193"), &window);
    hint.move(40, 100);
    auto* bounce = UIUtils::bounceAnimation(&hint);
    // The player leaves the group paused and advances it itself, so the group's state does not
    // tell whether the hint is moving; isPlaying does.
    BouncePlayer* player = BouncePlayer::play(bounce);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Paused);
    EXPECT_FALSE(player->isPlaying()); // not shown yet

    window.show();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(hint.y(), 105); // the cycle's first place
    // Over a cycle the hint goes through the places of its bounce.
    QSet<int> places;
    // From 105 to 95 there are 11 whole-pixel places, and 3000 ms covers two and a half cycles.
    // Six different ones prove real movement without requiring every frame to come on time.
    testsupport::waitFor([&] {
        places.insert(hint.y());
        return places.size() >= 6;
    }, 3000);
    EXPECT_GE(places.size(), 6);
    EXPECT_EQ(bounce->state(), QAbstractAnimation::Paused);

    struct Case
    {
        const char* what;
        std::function<void()> away;
        std::function<void()> back;
    };
    // The hint can vanish by itself, with its window, or by minimising. The last needs its own
    // case because Qt still reports the widgets of a minimised window as visible.
    const Case cases[] = {
        {"hint hidden", [&] { hint.hide(); }, [&] { hint.show(); }},
        {"window hidden", [&] { window.hide(); }, [&] { window.show(); }},
        {"window minimised", [&] { window.setWindowState(Qt::WindowMinimized); },
         [&] { window.setWindowState(Qt::WindowNoState); }},
    };
    for (const Case& c : cases) {
        c.away();
        EXPECT_FALSE(player->isPlaying()) << c.what;
        // Three frame intervals give a timer left running time to move the hint, so an unchanged y
        // shows that the frames have stopped too, not just the flag.
        const int y = hint.y();
        testsupport::spin(3 * BouncePlayer::frameIntervalMs);
        EXPECT_EQ(hint.y(), y) << c.what;
        c.back();
        EXPECT_TRUE(player->isPlaying()) << c.what;
    }

    // A hint built before it is placed plays once its box shows in a window.
    auto* box = new QWidget;
    auto* late = new QLabel(QStringLiteral("\u2191"), box);
    BouncePlayer* latePlayer = BouncePlayer::play(UIUtils::bounceAnimation(late));
    // When play was called, the box was its own top-level window. Now the hint belongs to another
    // one, and the player has to follow that window's state, which the minimising below checks.
    box->setParent(&window);
    box->show();
    EXPECT_TRUE(latePlayer->isPlaying());
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(latePlayer->isPlaying());
    window.setWindowState(Qt::WindowNoState);
    // The window is restored first, so the box and its hint are deleted while the bounce can be
    // seen, not while it is halted.
    delete box;
}

// Installs fresh fakes for each test and keeps their shared state: tests set status and answer
// there before the call and read the recorded alerts and settings openings after it.
class NotificationPermissionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        center = testsupport::FakeUserNotificationCenter::install();
        alerts = testsupport::FakeAlertPresenter::install();
    }
    void TearDown() override
    {
        // Clearing the current objects keeps the fakes from serving later tests.
        platform::UserNotificationCenter::setCurrent(nullptr);
        platform::AlertPresenter::setCurrent(nullptr);
    }
    std::shared_ptr<testsupport::FakeUserNotificationCenter::Shared> center;
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
};

TEST_F(NotificationPermissionTest, OnlyAuthorizedCountsAndTheAnswerComesLater)
{
    const std::pair<AuthorizationStatus, bool> cases[] = {
        {AuthorizationStatus::NotDetermined, false},
        {AuthorizationStatus::Denied, false},
        {AuthorizationStatus::Provisional, false},
        {AuthorizationStatus::Authorized, true},
    };
    for (const auto& [status, expected] : cases) {
        // Provisional permission counts as not granted, just like a refusal or a question not yet
        // asked.
        center->status = status;
        std::optional<bool> answer;
        UIUtils::checkNotificationPermission([&](bool granted) { answer = granted; });
        EXPECT_FALSE(answer.has_value()); // the fake answers at once; the completion still waits
        // The completion writes into a variable local to this round, so the round waits for it
        // before going on to the next status.
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }, 1000));
        EXPECT_EQ(*answer, expected) << int(status);
    }
}

TEST_F(NotificationPermissionTest, EnableNotificationsAlertOpensTheSettingsOnlyFromItsFirstButton)
{
    // The answer is the index of the pressed button: 1 is "Cancel" and must leave the settings
    // closed, 0 is "Open System Preferences" and opens them once.
    alerts->answer = 1; // "Cancel"
    UIUtils::showEnableNotificationsAlert();
    ASSERT_EQ(alerts->shown.size(), 1);
    // This refers to an entry inside the fake's list, so everything about it is checked before the
    // second alert is shown.
    const platform::Alert& alert = alerts->shown.first();
    EXPECT_EQ(alert.messageText, "Enable Notifications");
    EXPECT_EQ(alert.informativeText, "Notifications are disabled. Please enable notifications for this app in System "
                                     "Settings to use all its features.");
    EXPECT_EQ(alert.style, platform::Alert::Style::Warning);
    EXPECT_EQ(alert.buttons, (QStringList{"Open System Preferences", "Cancel"}));
    EXPECT_EQ(center->settingsOpened, 0);

    alerts->answer = 0;
    UIUtils::showEnableNotificationsAlert();
    EXPECT_EQ(center->settingsOpened, 1);
}

TEST(ToastTest, FitsTheMessageAndGoesAwayAfterThreeSeconds)
{
    platform::UserDefaults::standard().remove("AppleInterfaceStyle");
    QMainWindow window;
    // The toast is placed by the central widget, so the window needs one; without it showToast
    // returns null, as the last test checks.
    window.setCentralWidget(new QWidget);
    window.resize(600, 400);
    window.move(100, 200);
    window.show();

    for (const QString message : {QString("Project deleted successfully"), QString("OK"),
                                  QString("A much longer message that still gets a popover that fits all of it")}) {
        // The toast deletes itself after closing, so it is held by a pointer that turns null
        // instead of dangling.
        QPointer<platform::Popover> toast = UIUtils::showToast(message, &window);
        ASSERT_TRUE(toast);
        EXPECT_TRUE(toast->isShown());
        auto* label = toast->contentWidget()->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), message);
        EXPECT_EQ(label->pos(), QPoint(10, 5));
        // The label starts at (10, 5), and the same margins on the far sides make the content 20
        // wider and 10 higher than the label.
        EXPECT_EQ(toast->contentSize(), label->size() + QSize(20, 10));
        EXPECT_EQ(toast->size(), toast->contentSize());
        EXPECT_EQ(testsupport::clippedTexts(toast), QStringList());
        // A child window of the window, which assistive technology finds by its message.
        EXPECT_EQ(toast->parentWidget(), &window);
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface* found = nullptr;
        // The children of the application's accessible object are its top-level windows. The toast
        // is matched by identity first, so the name check cannot succeed on some other window with
        // the same text.
        for (int i = 0; i < application->childCount(); ++i) {
            if (application->child(i)->object() == toast.data())
                found = application->child(i);
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text(QAccessible::Name), message);
        // Over the top middle of the content.
        const QPoint contentTop = window.centralWidget()->mapToGlobal(QPoint(window.centralWidget()->width() / 2, 0));
        EXPECT_NEAR(toast->geometry().center().x(), contentTop.x(), 1);
        // QRect's bottom is the last row inside the rectangle, hence the extra 1: exactly kGap
        // rows stay free between the toast and the content.
        EXPECT_EQ(toast->geometry().bottom(), contentTop.y() - platform::Popover::kGap - 1);
        if (message.startsWith("Project"))
            testsupport::render(toast, "toast");
        toast->close();
    }

    QPointer<platform::Popover> toast = UIUtils::showToast("Project deleted successfully", &window);
    // The two waits bracket the three seconds: still shown after 2.5 s, gone by about 4 s. The
    // margin on both sides allows for slow timers.
    testsupport::processEventsFor(2500);
    EXPECT_TRUE(toast && toast->isShown());
    EXPECT_TRUE(testsupport::waitUntil([&] { return toast.isNull(); }, 1500));
}

TEST(ToastTest, NoWindowOrNoContentShowsNothing)
{
    EXPECT_EQ(UIUtils::showToast("Hello", nullptr), nullptr);
    QMainWindow empty;
    EXPECT_EQ(UIUtils::showToast("Hello", &empty), nullptr);
}

} // namespace
