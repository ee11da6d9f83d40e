#include "ui/tasks/TaskCollectionViewItem.h"

#include "platform/UserDefaults.h"
#include "services/RealmManager.h"
#include "ui/tasks/OnboardingGuide.h"
#include "services/Theme.h"
#include "ui/tasks/TaskItemParts.h"

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPushButton>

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
    m_checkboxButton->setFocusPolicy(Qt::NoFocus);
    m_checkboxButton->setAccessibleName(QStringLiteral("Done"));
    m_checkboxButton->setChecked(false);
    m_projectNameTextField->setTextColor(m_textColor);
    m_dueDateTextField->setTextColor(m_textColor);
    m_checkboxSize = m_checkboxButton->sizeHint();
    connect(m_checkboxButton, &QCheckBox::clicked, this, [this] { checkboxToggled(); });
    connect(m_playIntervalButton, &QPushButton::clicked, this, [this] { startPomodoroTimer(); });
    resize(400, 40);
}

void TaskCollectionViewItem::configure()
{
    removePlayButtonHighlights();
    m_projectNameTextField->setText(m_task && m_task->name ? *m_task->name : QStringLiteral("Unnamed Title"));
    const bool done = m_task && m_task->is_done == true;
    applyStrikethrough(done);
    m_checkboxButton->setChecked(done);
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
    applyStrikethrough(done);
    if (!m_task)
        return;
    // Each commit reloads the list, which may refill this row with another task:
    // both writes use the task and project ticked.
    QMTask task = *m_task;
    const std::optional<QMProject> project = m_project;
    auto& manager = RealmManager::shared();
    manager.updateTaskDone(task.oldId.value_or(QString()), done);
    if (project)
        manager.moveTaskToStatusCard(task, done, project->oldId.value_or(QString()));
}

void TaskCollectionViewItem::startPomodoroTimer()
{
    const bool prompted = platform::UserDefaults::standard().boolValue(TaskItemLook::promptedKey);
    // The press may reuse this row (the guide reloads): keep what was pressed.
    const std::optional<QMTask> task = m_task;
    if (m_delegate)
        m_delegate->taskItemDidStartTimer(this);
    TaskItemLook::pressPlay(task, prompted);
}

void TaskCollectionViewItem::startTimerForTask()
{
    TaskItemLook::startTimer(m_task);
}

void TaskCollectionViewItem::addPlayButtonHighlight()
{
    removePlayButtonHighlights();
    auto* frame = new QWidget(m_playIntervalButton->parentWidget());
    frame->setObjectName(QStringLiteral("playButtonHighlight"));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setStyleSheet(QStringLiteral("QWidget#playButtonHighlight { border: 2px solid %1; border-radius: 5px; "
                                        "background: transparent; }")
                             .arg(OnboardingGuide::red().name()));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setGeometry(m_playIntervalButton->geometry().adjusted(-4, -4, 4, 4));
    frame->stackUnder(m_playIntervalButton);
    frame->show();
    m_backgroundViewsForButton.append(frame);
}

void TaskCollectionViewItem::removePlayButtonHighlights()
{
    for (const QPointer<QWidget>& frame : std::as_const(m_backgroundViewsForButton))
        delete frame.data();
    m_backgroundViewsForButton.clear();
}

void TaskCollectionViewItem::layoutViews()
{
    TaskItemLook::layoutItem(this, m_colorIndicatorView, m_checkboxButton, m_checkboxSize, m_playIntervalButton,
                             m_projectNameTextField, m_dueDateTextField);
    for (const QPointer<QWidget>& frame : std::as_const(m_backgroundViewsForButton)) {
        if (frame)
            frame->setGeometry(m_playIntervalButton->geometry().adjusted(-4, -4, 4, 4));
    }
}

void TaskCollectionViewItem::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_background);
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
