#pragma once

#include "models/QMProject.h"
#include "models/QMTask.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;
class TaskCollectionViewItem;
class TaskItemColorBar;
class TaskItemTextField;

// Told when a row's play button is pressed.
class TaskCollectionViewItemDelegate
{
public:
    // Called first on every press, whether or not the timer then starts.
    virtual void taskItemDidStartTimer(TaskCollectionViewItem* item) = 0;

protected:
    ~TaskCollectionViewItemDelegate() = default;
};

// A row of the task list: colour bar, done check box, play button, the task's
// name and its due date. The list reuses rows: each is refilled by `configure`.
// Without a mouse the row is a tab stop named by its task, opened for editing
// with Return, Enter or Space or by assistive technology's press; the check box
// and the play button are tab stops of their own.
class TaskCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("TaskCollectionViewItem");

    explicit TaskCollectionViewItem(QWidget* parent = nullptr);

    TaskItemColorBar* colorIndicatorView() const { return m_colorIndicatorView; }
    QPushButton* playIntervalButton() const { return m_playIntervalButton; }
    // Shows the task's name (the field keeps this name although it shows the task).
    TaskItemTextField* projectNameTextField() const { return m_projectNameTextField; }
    TaskItemTextField* dueDateTextField() const { return m_dueDateTextField; }
    QCheckBox* checkboxButton() const { return m_checkboxButton; }
    // The guide's red frames behind the play button (at most one).
    const QList<QPointer<QWidget>>& backgroundViewsForButton() const { return m_backgroundViewsForButton; }

    TaskCollectionViewItemDelegate* delegate() const { return m_delegate; }
    void setDelegate(TaskCollectionViewItemDelegate* delegate) { m_delegate = delegate; }
    const std::optional<QMTask>& task() const { return m_task; }
    void setTask(const std::optional<QMTask>& task) { m_task = task; }
    const std::optional<QMProject>& project() const { return m_project; }
    void setProject(const std::optional<QMProject>& project) { m_project = project; }

    // Shows `task`: name ("Unnamed Title"), done state, colour (grey without
    // one), due date; a reused row drops the guide's frames.
    void configure();
    // The check box: done or not, then the task moves to its project's "Done" or "To Do" column.
    void checkboxToggled();
    // A red frame behind the play button (the guide's third step); a row keeps one.
    void addPlayButtonHighlight();
    void removePlayButtonHighlights();
    void startTimerForTask();
    void applyStrikethrough(bool done);
    // The play button's action.
    void startPomodoroTimer();
    // What a click on the row does: asks for its task to be opened for editing.
    void open();

signals:
    void openRequested(TaskCollectionViewItem* item);
    // Up (-1) or Down (+1) pressed on the row: the focus goes to that neighbour.
    void stepRequested(TaskCollectionViewItem* item, int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutViews();

    TaskItemColorBar* m_colorIndicatorView;
    QPushButton* m_playIntervalButton;
    TaskItemTextField* m_projectNameTextField;
    TaskItemTextField* m_dueDateTextField;
    QCheckBox* m_checkboxButton;
    QList<QPointer<QWidget>> m_backgroundViewsForButton;
    TaskCollectionViewItemDelegate* m_delegate = nullptr;
    std::optional<QMTask> m_task;
    std::optional<QMProject> m_project;
    QColor m_background;
    QColor m_textColor;
    QSize m_checkboxSize;
};
