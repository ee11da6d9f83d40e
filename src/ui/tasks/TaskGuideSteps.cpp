/*
 * Puts up and takes down the instruction box and red frames of two guide steps over the add button
 * and the task list. Both steps share `m_instructionView`, so at most one box is up, and a step
 * number stored on the box tells which step it belongs to. `showOverlays` can be called
 * repeatedly: frames are renewed, while a box already up is kept.
 */
#include "ui/tasks/TaskGuideSteps.h"

#include "platform/Console.h"
#include "services/Theme.h"
#include "ui/kit/FocusRing.h"
#include "ui/tasks/GuideInstructionBox.h"
#include "ui/tasks/OnboardingGuide.h"
#include "ui/tasks/TaskCollectionView.h"
#include "ui/tasks/TaskCollectionViewItem.h"
#include "ui/tasks/TaskPaneGuide.h"

#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kStepTwo = 2;
constexpr int kStepThree = 3;

int stepOf(const QWidget* box)
{
    // No box, or one without the property, gives 0, which matches neither step.
    return box ? box->property("guideStep").toInt() : 0;
}

} // namespace

TaskGuideSteps::TaskGuideSteps(QWidget* pane, QPushButton* addNewTaskButton, TaskCollectionView* list)
    : QObject(pane), m_pane(pane), m_button(addNewTaskButton), m_list(list)
{
}

void TaskGuideSteps::showOverlays()
{
    // Step 3 is asked about first but does its work later from a timer. If both steps applied,
    // step 2's box would be up by then and step 3 would add only its row frame.
    if (TaskPaneGuide::showsStartInterval(TaskPaneGuide::Flags::read(), m_list->numberOfItems()))
        showOverlayForStartInterval();
    if (TaskPaneGuide::showsAddTask(TaskPaneGuide::Flags::read(), m_list->numberOfItems(),
                                    m_shouldDisplayAddTaskOverlay))
        showOverlayForAddTask();
}

void TaskGuideSteps::showOverlayForAddTask()
{
    // The box points at the button: not before the button shows.
    if (m_button->isHidden())
        return;
    platform::Console::print(QStringLiteral("showOverlayForAddTask"));
    // With the keyboard on it, the guide's red frame turns dashed in the focus colour.
    m_button->setStyleSheet(
        QStringLiteral("#addNewTaskButton { background: %1; color: %2; border: 2px solid %3; border-radius: 5px; }"
                       "#addNewTaskButton:focus { border: 2px dashed %4; }")
            .arg(Theme::taskPaneBoxColor().name(), Theme::themeTextColor().name(), OnboardingGuide::red().name(),
                 FocusRing::color().name()));
    if (m_instructionView)
        return;
    m_instructionView = new GuideInstructionBox(QStringLiteral("Step 2/3:"), QStringLiteral("Click here to add a task"),
                                                QSize(200, 100), m_pane);
    m_instructionView->setProperty("guideStep", kStepTwo);
    // The offset is in the button's coordinates: with the button at (20, 300) in the pane, the box
    // goes to (25, 350). `followButton` has to use the same offset.
    m_instructionView->move(m_button->mapTo(m_pane, QPoint(5, 40 + 10)));
    m_instructionView->show();
    m_instructionView->raise();
}

void TaskGuideSteps::showOverlayForStartInterval()
{
    if (m_list->numberOfItems() == 0)
        return;
    // Waits for the event loop, so the rows are looked up after the current call has finished with
    // the list. With `this` as context, the call is dropped if this object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const QList<QWidget*> items = m_list->visibleItems();
        // The list may have emptied since the check above, so there may be no row left.
        auto* row = items.isEmpty() ? nullptr : qobject_cast<TaskCollectionViewItem*>(items.first());
        if (!row)
            return;
        // One frame, on the first row in sight only.
        for (QWidget* other : items) {
            if (auto* r = qobject_cast<TaskCollectionViewItem*>(other); r && r != row)
                r->removePlayButtonHighlights();
        }
        // Comes before the box check, because a refilled row has lost its frame even while the box
        // is still up.
        row->addPlayButtonHighlight();
        if (m_instructionView)
            return;
        m_instructionView = new GuideInstructionBox(QStringLiteral("Step 3/3:"),
                                                    QStringLiteral("Click here to start a new interval"),
                                                    QSize(250, 100), m_pane);
        m_instructionView->setProperty("guideStep", kStepThree);
        const QRect rowFrame(row->mapTo(m_pane, QPoint(0, 0)), row->size());
        // `bottom()` is the last row of pixels inside the rectangle, hence the 1: a 40-high row at
        // y 100 has bottom 139, and the box starts at 150.
        m_instructionView->move(rowFrame.left() + 10, rowFrame.bottom() + 1 + 10);
        m_instructionView->show();
        m_instructionView->raise();
    });
}

void TaskGuideSteps::removeTaskOverlay()
{
    m_shouldDisplayAddTaskOverlay = false;
    showPlainButton();
    removeBox();
}

void TaskGuideSteps::showPlainButton()
{
    const bool dark = Theme::isDarkMode();
    // The selector goes by object name, so the style applies only while the button is named
    // `addNewTaskButton`.
    m_button->setStyleSheet(
        QStringLiteral("#addNewTaskButton { background: %1; color: %2; border: %3; border-radius: 0; }"
                       "#addNewTaskButton:focus { border: %4px solid %5; }")
            .arg(Theme::taskPaneBoxColor().name(), Theme::themeTextColor().name(),
                 dark ? "1px solid #272728" : "none")
            .arg(FocusRing::width)
            .arg(FocusRing::color().name()));
}

void TaskGuideSteps::removeBox()
{
    // The `QPointer` turns null by itself, which lets the show methods make a new box; with no box
    // this does nothing.
    delete m_instructionView.data();
}

void TaskGuideSteps::removeStartIntervalBox()
{
    if (stepOf(m_instructionView) == kStepThree)
        removeBox();
}

void TaskGuideSteps::finish(TaskCollectionViewItem* item)
{
    removeBox();
    // Any row's press ends the guide: every frame goes, wherever it was put.
    for (QWidget* row : m_list->visibleItems()) {
        if (auto* r = qobject_cast<TaskCollectionViewItem*>(row))
            r->removePlayButtonHighlights();
    }
    // The pressed row is handled separately, as it need not be among the visible items.
    if (item)
        item->removePlayButtonHighlights();
    TaskPaneGuide::finish();
}

void TaskGuideSteps::followButton()
{
    // A step 3 box hangs below a row and must not jump to the button.
    if (stepOf(m_instructionView) == kStepTwo)
        m_instructionView->move(m_button->mapTo(m_pane, QPoint(5, 40 + 10)));
}
