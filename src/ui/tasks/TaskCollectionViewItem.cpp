/*
 * Turns one stored task into a visible row, and turns ticks, key presses and assistive presses on
 * it into store writes, delegate calls or signals. The setters in the header only store the task
 * and project, so `configure` has to follow them before the row shows anything new. From then on a
 * tick runs through `checkboxToggled` to the realm manager, a play press through
 * `startPomodoroTimer` to the delegate and then the press handling, and an open request leaves as
 * a signal.
 */
#include "ui/tasks/TaskCollectionViewItem.h"

#include "platform/UserDefaults.h"
#include "services/RealmManager.h"
#include "ui/tasks/OnboardingGuide.h"
#include "services/Theme.h"
#include "ui/kit/FocusRing.h"
#include "ui/tasks/TaskItemParts.h"
#include "ui/kit/PressableAccessible.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// A row as assistive technology reads it: a list item named by its task that is
// pressed, as it is clicked, to open the task for editing.
class TaskRowAccessible : public PressableAccessible
{
public:
    explicit TaskRowAccessible(TaskCollectionViewItem* row)
        : PressableAccessible(row, QAccessible::ListItem, [row] { row->open(); }, {QStringLiteral("Return")})
    {
    }

    static QAccessibleInterface* make(const QString& className, QObject* object)
    {
        auto* row = qobject_cast<TaskCollectionViewItem*>(object);
        // Qt offers objects of other classes to this factory too; returning null passes them on to
        // the next one.
        if (className != QLatin1String("TaskCollectionViewItem") || !row)
            return nullptr;
        return new TaskRowAccessible(row);
    }
};

} // namespace

TaskCollectionViewItem::TaskCollectionViewItem(QWidget* parent)
    : QWidget(parent),
      m_colorIndicatorView(new TaskItemColorBar(this)),
      m_playIntervalButton(TaskItemLook::makePlayButton(this)),
      m_projectNameTextField(new TaskItemTextField(this)),
      m_dueDateTextField(new TaskItemTextField(this)),
      m_checkboxButton(new QCheckBox(this)),
      m_background(Theme::taskItemBackgroundColor()),
      m_textColor(Theme::themeTextColor())
{
    setObjectName(identifier);
    // The static initialiser runs with the first row and is skipped for later ones, so the factory
    // is installed once however many rows are made.
    static const bool accessible = [] {
        QAccessible::installFactory(&TaskRowAccessible::make);
        return true;
    }();
    Q_UNUSED(accessible);
    // Tab stops in reading order: the row, its check box, its play button.
    setFocusPolicy(Qt::TabFocus);
    m_checkboxButton->setFocusPolicy(Qt::TabFocus);
    m_playIntervalButton->setFocusPolicy(Qt::TabFocus);
    setTabOrder(this, m_checkboxButton);
    setTabOrder(m_checkboxButton, m_playIntervalButton);
    m_checkboxButton->setAccessibleName(QStringLiteral("Done"));
    m_checkboxButton->setChecked(false);
    m_projectNameTextField->setTextColor(m_textColor);
    m_dueDateTextField->setTextColor(m_textColor);
    // Kept for `layoutViews`; the hint depends on the style, so `changeEvent` measures it again.
    m_checkboxSize = m_checkboxButton->sizeHint();
    // Ticked by a click, Space or assistive technology alike; `configure` shows a
    // task's state without this.
    connect(m_checkboxButton, &QCheckBox::toggled, this, [this] { checkboxToggled(); });
    connect(m_playIntervalButton, &QPushButton::clicked, this, [this] { startPomodoroTimer(); });
    resize(400, 40);
}

void TaskCollectionViewItem::configure()
{
    // A highlight added before this call is lost, so `addPlayButtonHighlight` has to come after
    // `configure`.
    removePlayButtonHighlights();
    // Only a missing task or a missing name gives the placeholder; a name that is present but
    // empty is shown empty.
    const QString name = m_task && m_task->name ? *m_task->name : QStringLiteral("Unnamed Title");
    m_projectNameTextField->setText(name);
    // The row and its two buttons say which task they belong to.
    setAccessibleName(name);
    setAccessibleDescription(TaskItemLook::dueDateText(m_task));
    m_checkboxButton->setAccessibleDescription(name);
    m_playIntervalButton->setAccessibleDescription(name);
    const bool done = m_task && m_task->is_done == true;
    applyStrikethrough(done);
    {
        // Without the blocker, refilling an open row with a done task would emit `toggled`, and
        // `checkboxToggled` would write to the store and move the card. As that handler stays
        // silent here, the strikethrough is set directly above. The blocker ends with this scope,
        // so later ticks are heard again.
        const QSignalBlocker shown(m_checkboxButton);
        m_checkboxButton->setChecked(done);
    }
    m_colorIndicatorView->setColor(TaskItemLook::barColor(m_task));
    TaskItemLook::showDueDate(m_dueDateTextField, m_task);
    layoutViews();
}

void TaskCollectionViewItem::applyStrikethrough(bool done)
{
    m_projectNameTextField->setTextColor(m_textColor);
    m_projectNameTextField->setStrikethrough(done);
}

void TaskCollectionViewItem::checkboxToggled()
{
    const bool done = m_checkboxButton->isChecked();
    // Runs before the task check, so the text follows the box even on a row without a task.
    applyStrikethrough(done);
    if (!m_task)
        return;
    // Each commit reloads the list, which may refill this row with another task:
    // both writes use the task and project ticked.
    QMTask task = *m_task;
    const std::optional<QMProject> project = m_project;
    auto& manager = RealmManager::shared();
    manager.updateTaskDone(task.oldId.value_or(QString()), done);
    // Without a project there is no board to move the card on, so only the done flag is written.
    // The copied `task` may still hold the state from before the tick, which is why `done` is
    // passed beside it.
    if (project)
        manager.moveTaskToStatusCard(task, done, project->oldId.value_or(QString()));
}

void TaskCollectionViewItem::startPomodoroTimer()
{
    // Read before the delegate is told, so the press is judged by the setting as it was even if
    // the delegate changes it.
    const bool prompted = platform::UserDefaults::standard().boolValue(TaskItemLook::promptedKey);
    // The press may reuse this row (the guide reloads): keep what was pressed.
    const std::optional<QMTask> task = m_task;
    if (m_delegate)
        m_delegate->taskItemDidStartTimer(this);
    // Uses only the two local copies: after the delegate call the row's members may describe
    // another task.
    TaskItemLook::pressPlay(task, prompted);
}

void TaskCollectionViewItem::open()
{
    emit openRequested(this);
}

void TaskCollectionViewItem::keyPressEvent(QKeyEvent* event)
{
    // Keys that the check box or play button ignores arrive here as well, since Qt passes ignored
    // key events to the parent widget.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        open();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit stepRequested(this, event->key() == Qt::Key_Up ? -1 : 1);
        return;
    default:
        // The base class ignores keys it has no use for, so they travel on to the row's parent.
        QWidget::keyPressEvent(event);
    }
}

void TaskCollectionViewItem::startTimerForTask()
{
    TaskItemLook::startTimer(m_task);
}

void TaskCollectionViewItem::addPlayButtonHighlight()
{
    removePlayButtonHighlights();
    // A sibling of the button, not its child: `stackUnder` works only between widgets of one
    // parent, and a child would be clipped to the button's own area.
    auto* frame = new QWidget(m_playIntervalButton->parentWidget());
    frame->setObjectName(QStringLiteral("playButtonHighlight"));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setStyleSheet(QStringLiteral("QWidget#playButtonHighlight { border: 2px solid %1; border-radius: 5px; "
                                        "background: transparent; }")
                             .arg(OnboardingGuide::red().name()));
    frame->setAttribute(Qt::WA_StyledBackground);
    // Four pixels wider on each side: a button at (360, 10) of 20 x 20 gets a frame at (356, 6) of
    // 28 x 28. The 2-pixel border then leaves a 2-pixel gap around the button.
    frame->setGeometry(m_playIntervalButton->geometry().adjusted(-4, -4, 4, 4));
    frame->stackUnder(m_playIntervalButton);
    // A child created after its parent is on screen stays hidden until it is shown.
    frame->show();
    m_backgroundViewsForButton.append(frame);
}

void TaskCollectionViewItem::removePlayButtonHighlights()
{
    // The pointer is null if the frame has already been destroyed, and deleting null does nothing.
    for (const QPointer<QWidget>& frame : std::as_const(m_backgroundViewsForButton))
        delete frame.data();
    m_backgroundViewsForButton.clear();
}

void TaskCollectionViewItem::layoutViews()
{
    TaskItemLook::layoutItem(this, m_colorIndicatorView, m_checkboxButton, m_checkboxSize, m_playIntervalButton,
                             m_projectNameTextField, m_dueDateTextField);
    // The layout may have moved the button, so the frame follows it. The margin has to equal the
    // one in `addPlayButtonHighlight`, or the frame would change size at the next layout.
    for (const QPointer<QWidget>& frame : std::as_const(m_backgroundViewsForButton)) {
        if (frame)
            frame->setGeometry(m_playIntervalButton->geometry().adjusted(-4, -4, 4, 4));
    }
}

void TaskCollectionViewItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The fill covers the whole row, so the focus ring has to be drawn after it.
    painter.fillRect(rect(), m_background);
    if (hasFocus())
        FocusRing::draw(painter, rect());
}

void TaskCollectionViewItem::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

void TaskCollectionViewItem::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_background = Theme::taskItemBackgroundColor();
        m_checkboxSize = m_checkboxButton->sizeHint();
    }
}
