/*
 * Exercises the kit widgets by sending them key presses, resizes and clicks, then reading back
 * text, focus, geometry, palette colours and rendered pixels. Key input goes straight to a widget
 * through one helper, so delivery does not depend on which widget has the focus. The appearance
 * comes from a setting in the standard user defaults that the tests share, and a guard object
 * clears it around the tests that depend on it. Order matters in the colour checks: some widgets
 * pick up a new appearance at a resize, others when they draw.
 */
#include "platform/Sheet.h"
#include "platform/UserDefaults.h"
#include "services/Theme.h"
#include "support/WidgetChecks.h"
#include "ui/kit/BasePopupViewController.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/BorderedTextField.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/MainViewViewController.h"
#include "ui/kit/OnlyIntegerValueFormatter.h"
#include "ui/kit/TabNavigableTextView.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/ThemedLabel.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Sends the press synchronously, so its effect can be checked on the next line. Text fields insert
// the event's text rather than its key code, which is why callers may pass key 0 with a text, or a
// Tab key together with "\t".
void pressKey(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &press);
}

// Starts a test in the light appearance and clears the setting again on scope exit, also when an
// ASSERT returns early. Declare it before the widgets: it is then destroyed last, and no dark
// setting reaches the next test.
class DarkModeGuard
{
public:
    DarkModeGuard() { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }
    ~DarkModeGuard() { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }
    void setDark() { platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark"); }
};

TEST(OnlyIntegerValueFormatterTest, AdmitsDecimalDigitsOfAnyScriptOnly)
{
    OnlyIntegerValueFormatter formatter;
    const std::pair<QString, bool> cases[] = {
        {"", true},
        {"123", true},
        {QString::fromUtf8("\u0661\u0662\u0663"), true},      // Arabic-Indic digits
        {QString::fromUtf8("\U0001D7CE\U0001D7CF"), true},    // mathematical digits outside the BMP
        {"12a", false},
        {"-1", false},
        {"1.5", false},
        {" 1", false},
        {QString::fromUtf8("\u00B2"), false},                 // superscript two is no decimal digit
    };
    // Each case is a copy, and the validator gets a second copy, because validate takes its text
    // by non-const reference and could rewrite it. The untouched one is what the result is
    // compared with.
    for (auto [text, admitted] : cases) {
        int pos = 0;
        QString edited = text;
        EXPECT_EQ(formatter.validate(edited, pos) == QValidator::Acceptable, admitted) << text.toStdString();
        EXPECT_EQ(edited, text); // never proposes a replacement
    }
    EXPECT_EQ(OnlyIntegerValueFormatter::number("25"), 25);
    EXPECT_EQ(OnlyIntegerValueFormatter::number(QString::fromUtf8("\u0662\u0665")), 25);
    // An empty text is acceptable while editing but still has no number. Twenty nines exceed even
    // a 64-bit integer and also give no number, not a wrapped or clamped one.
    EXPECT_EQ(OnlyIntegerValueFormatter::number(""), std::nullopt);
    EXPECT_EQ(OnlyIntegerValueFormatter::number("99999999999999999999"), std::nullopt);

    // In a field the refused keys never arrive.
    QLineEdit field;
    // The field does not take ownership of its validator, so the formatter is declared first and
    // outlives it.
    field.setValidator(&formatter);
    field.show();
    field.setFocus();
    // This also shows that refusals are Invalid and not merely Intermediate, which a line edit
    // would let through: "1" stays, "a" and "-" are dropped, "2" is appended, giving "12".
    for (const char* key : {"1", "a", "-", "2"})
        pressKey(&field, 0, Qt::NoModifier, key);
    EXPECT_EQ(field.text(), "12");
}

// With a maximum, a number over it is refused like a letter.
TEST(OnlyIntegerValueFormatterTest, ABoundedFieldRefusesNumbersOverItsMaximum)
{
    const OnlyIntegerValueFormatter bounded(nullptr, 999);
    // The limit applies to the value, not the length: "0999" has four digits but is 999, so it
    // passes, while "1000" does not. A number too long for any integer type is refused too.
    const std::pair<QString, bool> cases[] = {
        {"", true}, {"999", true}, {"0999", true}, {QString::fromUtf8("٩٩٩"), true},
        {"1000", false}, {"99999999999999999999", false}, {"9a", false},
    };
    for (auto [text, admitted] : cases) {
        int pos = 0;
        EXPECT_EQ(bounded.validate(text, pos) == QValidator::Acceptable, admitted) << text.toStdString();
    }
}

TEST(TabNavigableTextViewTest, TabMovesTheFocusAndIsNeverInserted)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* before = new QLineEdit;
    auto* area = new TabNavigableTextView;
    auto* after = new QLineEdit;
    layout->addWidget(before);
    layout->addWidget(area);
    layout->addWidget(after);
    form.show();
    // Focus only moves inside the active window, so without this the hasFocus checks could not
    // succeed.
    QApplication::setActiveWindow(&form);

    area->setFocus();
    pressKey(area, Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(after->hasFocus());
    area->setFocus();
    // Shift+Tab may come as Backtab or as Tab with the Shift modifier. Both must lead back to the
    // field before; the second press would otherwise go forward to the field after.
    pressKey(area, Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_TRUE(before->hasFocus());
    area->setFocus();
    pressKey(area, Qt::Key_Tab, Qt::ShiftModifier, "\t");
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(area->toPlainText(), "");

    pressKey(area, Qt::Key_A, Qt::NoModifier, "a"); // other keys as usual
    EXPECT_EQ(area->toPlainText(), "a");

    // With no other widget to move to, the key must still be swallowed and not fall back to
    // inserting a tab.
    TabNavigableTextView alone;
    pressKey(&alone, Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(alone.toPlainText(), "");
}

// Records the key presses that reach a widget.
class KeyRecorder : public QObject
{
public:
    QList<int> keys;

protected:
    // Qt offers a key press that a child ignored to its parent, where this filter sees it first.
    // Returning false lets the event continue, so recording does not change what is being
    // measured.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

TEST(EnterTextFieldTest, ReturnCallsOnEnterAndIsNeverPassedOn)
{
    QWidget parent;
    KeyRecorder recorder;
    parent.installEventFilter(&recorder);
    auto* field = new EnterTextField(&parent);
    pressKey(field, Qt::Key_Return);
    EXPECT_TRUE(recorder.keys.isEmpty()); // without onEnter: nothing, and not passed on

    int entered = 0;
    field->onEnter = [&] { ++entered; };
    pressKey(field, Qt::Key_Return);
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(recorder.keys.isEmpty());
    // An ordinary key still edits the text and leaves the counter at 1, so only Return triggers
    // the callback here.
    pressKey(field, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(field->text(), "b");
    EXPECT_EQ(entered, 1);
}

TEST(BorderButtonTest, DefaultsTitleColourAndDeferredChanges)
{
    BorderButton declared; // made from a declaration
    EXPECT_EQ(declared.text(), "");
    EXPECT_EQ(declared.cornerRadius(), 4);
    EXPECT_EQ(declared.borderWidth(), 2);
    EXPECT_EQ(declared.titleColor(), Theme::accentColor());
    EXPECT_EQ(declared.appliedBorderColor(), Theme::accentColor());

    BorderButton remove("Delete Account", Theme::colorFromHex("#5D6672"));
    EXPECT_EQ(remove.text(), "Delete Account");
    EXPECT_EQ(remove.font().pixelSize(), 14);
    EXPECT_EQ(remove.appliedTitleColor().name(), "#5d6672");
    EXPECT_EQ(remove.appliedBorderColor().name(), "#5d6672");

    // A changed field shows only once the title or the button is set up again.
    remove.setTitleColor(Qt::red);
    remove.setBorderWidth(3);
    EXPECT_EQ(remove.appliedTitleColor().name(), "#5d6672");
    // Setting the title, even to the same text, applies the stored title colour but not the
    // border: the title turns red while the width stays at 2. Only setupButton below brings the
    // border to 3 and red.
    remove.setButtonTitle("Delete Account");
    EXPECT_EQ(remove.appliedTitleColor(), QColor(Qt::red));
    EXPECT_EQ(remove.appliedBorderWidth(), 2);
    remove.setupButton("Delete Account");
    EXPECT_EQ(remove.appliedBorderWidth(), 3);
    EXPECT_EQ(remove.appliedBorderColor(), QColor(Qt::red));
}

TEST(MainViewViewControllerTest, FollowsTheAppearanceAtTheNextLayoutPass)
{
    DarkModeGuard mode;
    MainViewViewController page;
    auto* own = new QLabel("In front", &page);
    page.resize(300, 200);
    page.show();
    QApplication::processEvents();
    QWidget* background = page.backgroundView();
    ASSERT_TRUE(background);
    EXPECT_EQ(background->geometry(), page.rect());
    EXPECT_EQ(background->palette().color(QPalette::Window).name(), "#f5f7f8");
    EXPECT_EQ(page.childAt(own->geometry().center()), own); // the page's own views lie in front

    mode.setDark();
    EXPECT_EQ(background->palette().color(QPalette::Window).name(), "#f5f7f8"); // not before a layout pass
    // The width has to change, here from 300 to 320, because an unchanged size causes no resize
    // event. On a visible widget that event arrives during the call, so the new colour and
    // geometry can be read at once.
    page.resize(320, 200);
    EXPECT_EQ(background->palette().color(QPalette::Window).name(), "#1c2021");
    EXPECT_EQ(background->geometry(), page.rect());
}

TEST(BasePopupViewControllerTest, HeaderAndCloseButtonAndAFixedBackground)
{
    DarkModeGuard mode;
    QWidget window;
    window.resize(600, 400);
    window.show();
    auto* popup = new BasePopupViewController;
    popup->setupHeader("Add Project");
    platform::Sheet::present(popup, &window, QSize(400, 220));
    QApplication::processEvents();
    EXPECT_TRUE(platform::Sheet::isPresented(popup));
    // Presenting puts the popup inside a dialog that becomes its parent, which is how the test
    // reaches the sheet.
    auto* sheet = qobject_cast<QDialog*>(popup->parentWidget());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(popup->size(), QSize(400, 220));

    QLabel* header = popup->popupHeaderLabel();
    EXPECT_EQ(header->text(), "Add Project");
    EXPECT_EQ(header->y(), 20);
    EXPECT_NEAR(header->geometry().center().x(), 200, 1);
    EXPECT_TRUE(header->font().bold());
    EXPECT_EQ(header->font().pixelSize(), 18);
    EXPECT_EQ(header->palette().color(QPalette::WindowText).name(), "#505c6c");
    // The button is 24 square and sits 10 from the top and right edges: in a sheet 400 wide its
    // left edge is at 400 - 10 - 24 = 366.
    EXPECT_EQ(popup->closeButton()->geometry(), QRect(400 - 10 - 24, 10, 24, 24));
    EXPECT_FALSE(popup->closeButton()->icon().isNull());
    EXPECT_EQ(testsupport::clippedTexts(popup), QStringList());
    testsupport::render(popup, "popup-sheet");

    // The background stays the one it was made with.
    mode.setDark();
    // One extra pixel is enough to force a resize, the step at which a MainViewViewController
    // would turn dark. The popup must keep its light colour through it.
    popup->resize(401, 220);
    EXPECT_EQ(popup->palette().color(QPalette::Window).name(), "#f5f7f8");

    // The pointer becomes null when the dialog is destroyed. Waiting runs the event loop, so a
    // deletion that happens after the click returns is still seen; popup must not be used from
    // here on.
    QPointer<QDialog> guard(sheet);
    popup->closeButton()->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return guard.isNull(); }, 1000));
}

TEST(ThemedControlsTest, TakeTheThemeTextColourWhenTheyDraw)
{
    DarkModeGuard mode;
    QWidget panel;
    panel.resize(420, 260);
    auto* layout = new QVBoxLayout(&panel);
    auto* label = new ThemedLabel("Themed label");
    auto* button = new ThemedButton("Themed button");
    auto* field = new BorderedTextField;
    field->setText("25");
    auto* border = new BorderButton("Save");
    layout->addWidget(label);
    layout->addWidget(button);
    layout->addWidget(field);
    layout->addWidget(border);
    panel.show();
    // Rendering comes before the palette checks because the label and button take their text
    // colour while drawing.
    const QImage light = testsupport::render(&panel, "kit-light");
    EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), "#505c6c");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText).name(), "#505c6c");
    // The bordered field's 1-point border.
    const QPoint corner = field->mapTo(&panel, QPoint(0, field->height() / 2));
    // The sampled point is at x = 0, halfway down the field, so it hits the left border line and
    // stays away from the field's corners and its text.
    EXPECT_EQ(light.pixelColor(corner).name(), Theme::borderLineColor().name());
    EXPECT_EQ(testsupport::visibleTexts(&panel), (QStringList{"Themed label", "Themed button", "25", "Save"}));
    EXPECT_EQ(testsupport::clippedTexts(&panel), QStringList());

    mode.setDark();
    // The panel is a plain widget, so the test darkens its surfaces itself. WindowText and
    // ButtonText are left alone on purpose: the white checked below must come from the controls.
    QPalette dark = panel.palette();
    dark.setColor(QPalette::Window, QColor("#1C2021"));
    dark.setColor(QPalette::Button, QColor("#2B2F33"));
    dark.setColor(QPalette::Base, QColor("#2B2F33"));
    dark.setColor(QPalette::Text, Qt::white);
    panel.setPalette(dark);
    panel.setAutoFillBackground(true);
    testsupport::render(&panel, "kit-dark");
    EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), "#ffffff");
    EXPECT_EQ(button->palette().color(QPalette::ButtonText).name(), "#ffffff");
}

} // namespace
