/*
 * Checks the interval settings from their text rules up to the whole pane. The first tests call
 * the field functions directly: adding a unit after an edit, reading a number, and turning five
 * texts into values or an error message. The pane tests then type into real fields, click Save and
 * compare the store, the alerts and the remaining texts. They show that ending an edit only
 * rewrites the text, while storing takes a click on Save. A themed suite checks colours and
 * measurements.
 */
#include "SettingsTestSupport.h"
#include "platform/Console.h"
#include "services/Theme.h"
#include "support/FakeNotifications.h"
#include "support/RealmManagerFixture.h"
#include "support/WidgetChecks.h"
#include "ui/kit/BorderButton.h"
#include "ui/settings/IntervalSettingsFields.h"
#include "ui/settings/IntervalSettingsViewController.h"

#include <QLabel>
#include <QLineEdit>

namespace Fields = IntervalSettingsFields;
using settingstest::type;

namespace {

// Covers what happens to a text when its edit ends: a number is rewritten with the unit of its
// field, and anything else gives nothing back, so the field is left as typed.
TEST(IntervalSettingsFieldsTest, AnEndedEditGetsItsUnitWhenTheTextIsANumber)
{
    struct Case
    {
        Fields::Index field;
        QString typed;
        std::optional<QString> shown; // nothing: the text stays
    };
    // The number is parsed and printed again, so "007" becomes "7 minutes". Zero gets its unit
    // too, because the range is not checked until a save. A text that already has its unit is no
    // longer a number and is left alone, so ending an edit twice does not add the unit twice.
    const Case cases[] = {
        {Fields::TargetIntervals, "12", "12 intervals today"},
        {Fields::WorkInterval, "30", "30 minutes"},
        {Fields::ShortBreak, "007", "7 minutes"},
        {Fields::LongBreakAfter, "3", "3 intervals"},
        {Fields::LongBreak, "0", "0 minutes"},
        {Fields::WorkInterval, "", std::nullopt},
        {Fields::WorkInterval, "30 minutes", std::nullopt},
        {Fields::WorkInterval, QString::fromUtf8("\u0663\u0660"), std::nullopt}, // Arabic-Indic digits
        {Fields::WorkInterval, "99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fields::rewrittenText(c.field, c.typed), c.shown) << c.typed.toStdString();
}

// One leading sign is accepted, but spaces, trailing letters and decimals are not. The limits are
// the exact ends of a signed 64-bit integer: 9223372036854775807 is read, and one more gives
// nothing instead of wrapping round.
TEST(IntervalSettingsFieldsTest, ReadingANumberTakesTheWholeTextInTheSixtyFourBitRange)
{
    EXPECT_EQ(Fields::readNumber("+5"), 5);
    EXPECT_EQ(Fields::readNumber("-5"), -5);
    EXPECT_EQ(Fields::readNumber("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Fields::readNumber("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    for (const char* none : {"", "+", "-", " 5", "5 ", "5a", "9223372036854775808", "1.5"})
        EXPECT_EQ(Fields::readNumber(none), std::nullopt) << none;
}

// The result is either a full set of values or the message for a refused field, never a mix of
// both.
TEST(IntervalSettingsFieldsTest, ASaveStripsUnitsAndRefusesWhatTheTimerCannotUse)
{
    using Values = Fields::Values;
    struct Case
    {
        Fields::Texts texts;
        std::variant<Values, QString> expected;
    };
    // Texts and values share one order: target intervals, work interval, short break, long break,
    // long break after. Target intervals may be 0, while the others start at 1; the upper limit is
    // 1440, so "1440" passes and "1441 minutes" is refused after its unit is stripped. An empty
    // text becomes an absent value and is not an error.
    const Case cases[] = {
        {{"12 intervals today", "30 minutes", "5", "15 minutes", "4 intervals"}, Values{12, 30, 5, 15, 4}},
        {{"0", "1", "1", "1440", "1"}, Values{0, 1, 1, 1440, 1}},
        {{"", "", "", "", ""}, Values{}}, // empty fields mean the defaults
        {{"10", "25", "5", "", "4"}, Values{10, 25, 5, std::nullopt, 4}},
        {{"10", "0", "5", "15", "4"}, QString("Work Interval must be a whole number from 1 to 1440.")},
        {{"10", "25", "5", "1441 minutes", "4"}, QString("Long Break must be a whole number from 1 to 1440.")},
        {{"-1", "25", "5", "15", "4"}, QString("Target Intervals must be a whole number from 0 to 1440.")},
        {{"10", "25", "99999999999999999999", "15", "4"}, QString("Short Break must be a whole number from 1 to 1440.")},
        {{"10", "25", "5", "15", QString::fromUtf8("\u0664")}, QString("Long Break After must be a whole number from 1 to 1440.")},
        // A unit of another field is not stripped.
        {{"10", "25 intervals", "5", "15", "4"}, QString("Work Interval must be a whole number from 1 to 1440.")},
    };
    // The first two texts are printed on failure to tell the rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(Fields::valuesToSave(c.texts), c.expected) << c.texts[0].toStdString() << " " << c.texts[1].toStdString();
}

// Adds a fake alert presenter to the Realm fixture, so that the outcome of a save can be read from
// the recorded alerts.
class IntervalSettingsPaneTest : public RealmManagerFixture
{
protected:
    void SetUp() override
    {
        RealmManagerFixture::SetUp();
        alerts = testsupport::FakeAlertPresenter::install();
    }
    void TearDown() override
    {
        platform::AlertPresenter::setCurrent(nullptr);
        RealmManagerFixture::TearDown();
    }

    // Reads the settings afresh from the store on each call. The result is dereferenced unchecked,
    // so the default settings must have been created first.
    QMSettings settings() { return *manager().fetchSettings(); }

    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
};

TEST_F(IntervalSettingsPaneTest, ShowsStoredValuesOrDefaultsAndSavesThemBack)
{
    manager().createDefaultSettingsIfNeeded();
    // The work interval is stored as absent, so the field has to fall back to its default of 25
    // while the other fields show what was stored.
    ASSERT_TRUE(manager().updateIntervalSettings(8, std::nullopt, 6, 20, 3));
    IntervalSettingsViewController pane;
    EXPECT_EQ(pane.targetIntervalsTextField->text(), "8");
    EXPECT_EQ(pane.workIntervalTextField->text(), "25") << "the default, without a unit";
    EXPECT_EQ(pane.afterLongBreakTextField->text(), "3");

    pane.saveButton->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Success");
    EXPECT_EQ(alerts->shown[0].informativeText, "Settings updated successfully");
    EXPECT_EQ(alerts->shown[0].style, platform::Alert::Style::Informational);
    // Saving writes what the fields show, so the absent work interval is now stored as an explicit
    // 25.
    EXPECT_EQ(settings().work_interval, 25);
    EXPECT_EQ(settings().short_break, 6);
}

TEST_F(IntervalSettingsPaneTest, TypedValuesAreRewrittenWithTheirUnitAndSavedWithout)
{
    manager().createDefaultSettingsIfNeeded();
    IntervalSettingsViewController pane;
    // The field opens with the default text, so it is cleared first; otherwise the typed digits
    // would join the ones already there.
    pane.targetIntervalsTextField->clear();
    type(pane.targetIntervalsTextField, "12");
    settingstest::press(pane.targetIntervalsTextField, Qt::Key_Return);
    EXPECT_EQ(pane.targetIntervalsTextField->text(), "12 intervals today");

    // With the unit shown, only an all-digit text is taken: letters typed are refused.
    type(pane.targetIntervalsTextField, "3");
    // Adding "3" to this text would leave letters in it, so the key is refused. The field has to
    // be cleared before a new number can be typed.
    EXPECT_EQ(pane.targetIntervalsTextField->text(), "12 intervals today");

    pane.longBreakTextField->clear();
    // The event is sent straight to the field, which ends the edit without the window needing real
    // keyboard focus. An empty text gets no unit.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(pane.longBreakTextField, &out);
    EXPECT_EQ(pane.longBreakTextField->text(), "");

    pane.saveButton->click();
    EXPECT_EQ(alerts->shown.last().messageText, "Success");
    // The unit is stripped on the way to the store: "12 intervals today" is saved as the number
    // 12.
    EXPECT_EQ(settings().target_intervals, 12);
    EXPECT_FALSE(settings().long_break.has_value()) << "an empty field is saved as absent";
    EXPECT_EQ(pane.targetIntervalsTextField->text(), "12 intervals today") << "texts stay after a save";
}

TEST_F(IntervalSettingsPaneTest, ARefusedValueSavesNothingAndKeepsTheTexts)
{
    manager().createDefaultSettingsIfNeeded();
    IntervalSettingsViewController pane;
    // Two fields are wrong, yet one alert is expected, and it names the work interval, the earlier
    // of the two.
    pane.workIntervalTextField->setText("0");
    pane.shortBreakTextField->setText("99999999999999999999");
    pane.saveButton->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Error");
    EXPECT_EQ(alerts->shown[0].informativeText, "Work Interval must be a whole number from 1 to 1440.");
    EXPECT_EQ(settings().work_interval, 25);
    // The other refused field keeps its stored default too: no part of the form is written when
    // one value is refused.
    EXPECT_EQ(settings().short_break, 5);
    EXPECT_EQ(pane.workIntervalTextField->text(), "0");
}

TEST_F(IntervalSettingsPaneTest, LeavingThePaneEndsTheEditWithoutSaving)
{
    manager().createDefaultSettingsIfNeeded();
    QWidget page;
    // The page owns the pane as its Qt parent and deletes it, so there is no delete here.
    auto* pane = new IntervalSettingsViewController(&page);
    // The page has to be visible first, since hiding it reaches the pane only if the pane was
    // showing.
    page.show();
    pane->workIntervalTextField->clear();
    type(pane->workIntervalTextField, "30");
    // Hiding the page while the edit is open must end it as Return would: "30" gains its unit, but
    // the store keeps 25 and no alert appears.
    page.hide();
    EXPECT_EQ(pane->workIntervalTextField->text(), "30 minutes");
    EXPECT_EQ(settings().work_interval, 25);
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST_F(IntervalSettingsPaneTest, WithoutStoreTheFieldsStayEmptyAndASaveFails)
{
    // Unlike a store lost later, this one is gone before the pane is built, so loading fails as
    // well as saving.
    manager().realm.reset();
    // The capture starts before the pane exists, because the message is printed while the pane is
    // being built.
    platform::Console::Capture out;
    IntervalSettingsViewController pane;
    EXPECT_TRUE(out.contains("Settings could not be loaded."));
    EXPECT_EQ(pane.workIntervalTextField->text(), "");
    EXPECT_EQ(pane.workIntervalTextField->placeholderText(), "25 minutes");
    // Empty fields pass the range check as absent values, so the error comes from the store and
    // not from a field.
    pane.saveButton->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].messageText, "Error");
    EXPECT_EQ(alerts->shown[0].informativeText, "Failed to update settings");
}

// Runs once per theme, with true for dark.
class IntervalSettingsLookTest : public RealmManagerFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(IntervalSettingsLookTest, ShowsTheColumnInThemeColours)
{
    settingstest::ThemeMode mode(GetParam());
    manager().createDefaultSettingsIfNeeded();
    IntervalSettingsViewController pane;
    pane.resize(600, 500);
    pane.show();
    const QImage image = testsupport::render(&pane, GetParam() ? "interval_settings_dark" : "interval_settings_light");

    const QColor background = GetParam() ? QColor("#1C2021") : QColor("#F5F7F8");
    // Ten pixels above the bottom edge of the 500 high pane, below the column, so the plain
    // background is sampled.
    EXPECT_EQ(image.pixelColor(300, 490), background);
    EXPECT_EQ(pane.targetIntervalsLabel->palette().color(QPalette::WindowText), GetParam() ? QColor("#FFFFFF") : QColor("#505C6C"));
    for (const char* text : {"Target Intervals", "Work Interval", "Short Break", "Long Break", "Long Break After", "Save",
                             "10", "25", "5", "15", "4"})
        EXPECT_TRUE(testsupport::visibleTexts(&pane).contains(text)) << text;
    EXPECT_TRUE(testsupport::clippedTexts(&pane).isEmpty()) << testsupport::clippedTexts(&pane).join(", ").toStdString();

    // The column: 20 in from the sides, fields 4 under their labels and 22 high, "Save" 40 below, 80 x 25.
    EXPECT_EQ(pane.targetIntervalsLabel->geometry().topLeft(), QPoint(20, 20));
    // 600 wide less 20 on each side.
    EXPECT_EQ(pane.targetIntervalsLabel->width(), 560);
    EXPECT_EQ(pane.targetIntervalsTextField->y(), pane.targetIntervalsLabel->geometry().bottom() + 1 + 4);
    EXPECT_EQ(pane.targetIntervalsTextField->height(), 22);
    EXPECT_EQ(pane.workIntervalLabel->y(), pane.targetIntervalsTextField->geometry().bottom() + 1 + 20);
    EXPECT_EQ(pane.saveButton->size(), QSize(80, 25));
    EXPECT_EQ(pane.saveButton->y(), pane.afterLongBreakTextField->geometry().bottom() + 1 + 40);
    // QRect::center() rounds down: a button 80 wide, centred in 600, covers x 260 to 339, and half
    // of 599 gives 299.
    EXPECT_EQ(pane.saveButton->geometry().center().x(), 299);
}

INSTANTIATE_TEST_SUITE_P(Themes, IntervalSettingsLookTest, ::testing::Bool());

} // namespace
