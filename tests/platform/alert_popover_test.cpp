/*
 * Checks how alerts and popovers look, block and answer when driven by real Qt widgets. An alert
 * goes through the current presenter: with nullptr set it comes up as a message box, and with a
 * fake installed it is only recorded and answered at once. The answer is the index of the button
 * in the alert's own list. The presenter is state shared by the whole process, so tests that need
 * the real box reset it first, and the one that installs a fake resets it at its end. The popover
 * tests share a fixture window at a known place, from which the expected global positions are
 * worked out.
 */
#include "platform/Alert.h"
#include "platform/Popover.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using platform::Alert;
using platform::MessageBoxAlertPresenter;

// Both texts hold markup that Qt's automatic format detection would take for rich text, so a label
// left at its default format is noticed. "Quit anyway" has index 0 and "Cancel" index 1, the
// answers the tests below expect.
Alert sample()
{
    Alert alert;
    alert.messageText = "<b>Server said</b>";
    alert.informativeText = "<a href='x'>error</a> & <i>more</i>";
    alert.buttons = {"Quit anyway", "Cancel"};
    return alert;
}

TEST(AlertTest, ShowsOutsideTextAsPlainTextWithItsButtonsInOrder)
{
    auto box = MessageBoxAlertPresenter::makeBox(sample(), nullptr);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        // Labels without text, such as one that shows only the icon, have no text format worth
        // checking.
        if (!label->text().isEmpty())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(box->text(), "<b>Server said</b>");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    const auto buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), "Quit anyway");
    EXPECT_EQ(box->escapeButton()->text(), "Cancel");
    box->resize(box->sizeHint());
    box->show();
    testsupport::render(box.get(), "alert");
    EXPECT_TRUE(testsupport::visibleTexts(box.get()).contains("<a href='x'>error</a> & <i>more</i>"));

    Alert plain;
    plain.messageText = "Done";
    EXPECT_EQ(plain.buttonTitles(), QStringList{"OK"});
}

TEST(AlertTest, RunsApplicationModalAndAnswersTheChosenButton)
{
    platform::AlertPresenter::setCurrent(nullptr);
    // The timer has to be set before runModal, which does not return until the box is answered. It
    // fires inside the box's own event loop, finds the box as the active modal widget and clicks
    // "Cancel"; without that click the test would hang.
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel")
                b->click();
    });
    EXPECT_EQ(sample().runModal(), 1);
}

TEST(AlertTest, ASheetIsWindowModalAndAnswersLater)
{
    platform::AlertPresenter::setCurrent(nullptr);
    QWidget window;
    window.show();
    std::optional<int> answer;
    sample().beginSheet(&window, [&](int index) { answer = index; });
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // beginSheet has returned with the box open and nobody has clicked, so no answer may exist
    // yet.
    EXPECT_FALSE(answer.has_value());
    box->defaultButton()->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }, 1000));
    EXPECT_EQ(answer, 0);
}

TEST(AlertTest, AFakePresenterTakesEveryAlert)
{
    auto shown = testsupport::FakeAlertPresenter::install(1);
    EXPECT_EQ(sample().runModal(), 1);
    ASSERT_EQ(shown->shown.size(), 1);
    EXPECT_EQ(shown->shown.first().buttons, (QStringList{"Quit anyway", "Cancel"}));
    // Put back so that later tests in this process do not get the fake.
    platform::AlertPresenter::setCurrent(nullptr);
}

class PopoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.move(200, 200);
        window.show();
    }
    platform::Popover* makePopover()
    {
        auto* popover = new platform::Popover(&window);
        // Without animation the geometry and the shown state can be checked straight after each
        // call.
        popover->setAnimates(false);
        popover->setContentWidget(new QLabel("Content"));
        popover->setContentSize(QSize(120, 40));
        return popover;
    }
    QWidget window;
};

TEST_F(PopoverTest, SitsOnThePreferredEdgeAndFlipsWhenTheScreenHasNoRoom)
{
    platform::Popover* popover = makePopover();
    // The empty rectangle is a single point on the window's top edge, 200 to the right of its left
    // side.
    popover->showRelativeTo(QRect(200, 0, 0, 0), &window, platform::Popover::Edge::Top);
    EXPECT_EQ(popover->shownEdge(), platform::Popover::Edge::Top);
    const QPoint top = window.mapToGlobal(QPoint(200, 0));
    // The popover is centred on the point and ends kGap above it: its left side is 120 / 2 = 60 to
    // the left of the point, and its top is its own height of 40 plus the gap higher up.
    EXPECT_EQ(popover->geometry(), QRect(QPoint(top.x() - 60, top.y() - platform::Popover::kGap - 40), QSize(120, 40)));
    EXPECT_EQ(popover->contentWidget()->size(), QSize(120, 40));
    popover->close();

    window.move(200, 0); // no room above the window
    popover->showRelativeTo(QRect(200, 0, 0, 0), &window, platform::Popover::Edge::Top);
    EXPECT_EQ(popover->shownEdge(), platform::Popover::Edge::Bottom);
    // The anchor point has no height, so the flipped popover starts just kGap below the same edge.
    EXPECT_EQ(popover->y(), window.mapToGlobal(QPoint(0, 0)).y() + platform::Popover::kGap);
}

TEST_F(PopoverTest, ATransientPopoverClosesOnAClickOutsideIt)
{
    platform::Popover* popover = makePopover();
    int closed = 0;
    QObject::connect(popover, &platform::Popover::closed, [&] { ++closed; });
    popover->showRelativeTo(QRect(10, 10, 20, 20), &window, platform::Popover::Edge::Bottom);
    ASSERT_TRUE(popover->isShown());

    QMouseEvent inside(QEvent::MouseButtonPress, QPointF(5, 5), popover->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popover, &inside);
    EXPECT_TRUE(popover->isShown());

    // The press is sent to the popover itself, but its position lies up and left of the 120 by 40
    // area, and that position alone makes it an outside click.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(-50, -50), popover->mapToGlobal(QPointF(-50, -50)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popover, &outside);
    EXPECT_FALSE(popover->isShown());
    EXPECT_EQ(closed, 1);
    popover->close(); // closing a closed popover does nothing
    EXPECT_EQ(closed, 1);
}

} // namespace
