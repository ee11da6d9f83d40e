#pragma once

#include "models/QMCard.h"
#include "models/QMProject.h"
#include "models/QMTask.h"
#include "platform/NotificationCenter.h"
#include "store/Store.h"
#include "ui/tasks/AddEditTaskView.h"
#include "ui/tasks/TaskBoardColumns.h"
#include "ui/tasks/TaskCollectionView.h"
#include "ui/tasks/TaskCollectionViewItem.h"
#include "ui/tasks/TaskDrop.h"
#include "ui/tasks/TaskRows.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class KanbanColumnView;
class KanbanTaskCollectionViewItem;
class TaskBoardView;
class TaskGuideSteps;

// The task pane of the Tasks page: a header with today's progress, "ADD NEW
// TASK" and the list/board switch; the shown project's tasks as a list or as a
// four-column kanban board with drag and drop between columns; the add/edit
// pane at the right edge; the guide's steps 2 and 3. The board and the guide are
// their own classes; the pane arranges them.
class RightPaneView : public QWidget,
                      public AddEditTaskViewDelegate,
                      public TaskCollectionViewItemDelegate,
                      public TaskCollectionViewDataSource
{
    Q_OBJECT
public:
    explicit RightPaneView(QWidget* parent = nullptr);
    ~RightPaneView() override;

    // --- What the Tasks page calls ---
    // Shows a project: observes its tasks, loads its cards and tasks, closes the
    // add pane and lays out the current mode.
    void showProject(const QMProject& project);
    // Shows no project (the shown one went away, or the store changed): the
    // observation ends, list and board are empty, the add pane is closed and
    // forgets its project, "ADD NEW TASK" is hidden.
    void showNoProject();

    // --- The steps of showing a project, in the order the page runs them ---
    const std::optional<QMProject>& project() const { return m_project; }
    void setProject(const std::optional<QMProject>& project) { m_project = project; }
    void startObservingTasks();
    void loadColumnCards();
    void reloadTasks();
    bool isKanbanMode() const { return m_isKanbanMode; }
    void buildKanbanBoard(bool showAddPane);
    void layoutListMode(bool hideAddPane);
    // Lays the pane out now.
    void layoutSubtreeIfNeeded();

    // --- Operations ---
    void updateIntervalCount();
    void showAddNewTask();
    void toggleViewMode();
    void applyViewMode();
    void openAddPaneView();
    void closeAddPaneView();
    // A click on a row (list) or a card (board): opens its task after 0.1 s.
    void handleTaskSelection(TaskCollectionView* view, int index);
    void addEditTaskViewDidClose() override;
    void taskItemDidStartTimer(TaskCollectionViewItem* item) override;
    void showGuideOverlays();
    void showOverlayForAddTask();
    void showOverlayForStartInterval();
    void removeTaskOverlay();

    // --- The board ---
    static const QStringList& columnNames();
    // The `oldId` of the column's card; empty for a missing card or an unknown name.
    QString cardIdForColumn(const QString& column) const;
    // The shown tasks of one column, in the list's order; nothing for an unknown name or no tasks.
    std::optional<TaskRows> tasksInColumn(const QString& column) const;
    // The column collection view under a point of `kanbanView`.
    TaskCollectionView* columnCollectionViewAtPoint(const QPoint& point) const;
    // A card's task put into another column without a mouse, by the drop's
    // decision; the focus, when it was on the card, follows the task there.
    // Whether the store changed.
    bool moveCard(KanbanTaskCollectionViewItem* card, const QString& column);

    // --- Views and state ---
    QWidget* firstRowView() const { return m_firstRowView; }
    QWidget* secondRowView() const { return m_secondRowView; }
    QAbstractButton* viewModeSwitch() const { return m_viewModeSwitch; }
    QLabel* viewModeSwitchLabel() const { return m_viewModeSwitchLabel; }
    QWidget* kanbanView() const;
    QWidget* todayCompletedView() const { return m_todayCompletedView; }
    QLabel* todayLabel() const { return m_todayLabel; }
    QLabel* completedLabel() const { return m_completedLabel; }
    QPushButton* addNewTaskButton() const { return m_addNewTaskButton; }
    TaskCollectionView* taskCollectionView() const { return m_taskCollectionView; }
    // The add/edit pane, made the first time it is asked for: until a task is
    // added or opened nobody needs it, and a start-up does without it.
    AddEditTaskView* addPaneView();
    static constexpr double addPaneWidthMultiplier = TaskBoardGeometry::addPaneWidthMultiplier;
    bool shouldDisplayAddTaskOverlay() const;
    QWidget* instructionView() const;
    // The column views of the board, left to right (empty before the first build).
    QList<KanbanColumnView*> columnViews() const;
    const std::optional<QMCard>& card(int column) const;
    // The shown project's tasks as taken at the last reload.
    const TaskRows& tasks() const { return m_tasks; }
    bool isObservingTasks() const { return m_notificationToken.has_value(); }
    bool isSelectionPending() const { return m_selectionTimer.isActive(); }

    // --- Collection-view duties (list and columns) ---
    int numberOfItems(TaskCollectionView* view) override;
    QWidget* makeItem(TaskCollectionView* view) override;
    void configureItem(TaskCollectionView* view, QWidget* item, int index) override;
    void didSelectItem(TaskCollectionView* view, int index) override;
    void itemDragWillBegin(TaskCollectionView* view, int index, const QPoint& screenPoint) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setupUI();
    // The anchors of the header and the content row, made once.
    void setupConstraints();
    // Lays the header out now: the progress box's width is the one frame decided here.
    void layoutHeader();
    // Anchors the list and the add pane for the mode and lays the content row out now.
    void placeSecondRow();
    // Anchors the add pane (if made) for the mode.
    void placeAddPane();
    bool isAddPaneShown() const;
    void hideAddPane();
    // The list row or board card that shows the task, while one is in sight.
    QWidget* itemShowingTask(const QString& taskId) const;
    // What a drop or a move reads of the pane: the columns in sight and the tasks.
    TaskDrop::Input dropInput() const;
    // Prints the decision's lines and, when it is accepted, writes the task's
    // card and reloads. Whether the store changed.
    bool applyDrop(const TaskDrop::Decision& decision);
    void cancelSelection();
    void showAddPaneForTask();
    // Shows or hides the add pane and lays the list or the board out around it.
    void setAddPaneOpen(bool open);
    // The store in use and its version, to tell whether the shown tasks are current.
    static std::optional<std::pair<const store::Store*, std::uint64_t>> storeVersion();

    QTimer m_selectionTimer;
    std::optional<QMTask> m_selectedTask;
    QWidget* m_firstRowView;
    QWidget* m_secondRowView;
    QAbstractButton* m_viewModeSwitch;
    QLabel* m_viewModeSwitchLabel;
    TaskBoardView* m_kanbanView;
    bool m_isKanbanMode = false;
    QWidget* m_todayCompletedView;
    QLabel* m_todayLabel;
    QLabel* m_completedLabel;
    QPushButton* m_addNewTaskButton;
    TaskCollectionView* m_taskCollectionView;
    AddEditTaskView* m_addPaneView = nullptr;
    bool m_addPaneBesideList = false;
    std::optional<int> m_boardAddPaneWidth;
    TaskGuideSteps* m_guide;
    std::optional<store::ObserverToken> m_notificationToken;
    // The count is read again on every interval and every change of the store in use.
    std::vector<platform::NotificationCenter::Token> m_countObservers;
    std::optional<QMProject> m_project;
    TaskRows m_tasks;
    std::optional<std::pair<const store::Store*, std::uint64_t>> m_fetchedAt;
};
