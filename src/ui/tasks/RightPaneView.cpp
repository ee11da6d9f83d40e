/*
 * Shows one project's tasks as a list or a kanban board, and opens an add/edit pane beside or over
 * them. Data moves one way: reloadTasks() fetches from the store, keeps the positions in m_tasks
 * and in the board's columns, and the collection views then ask back through numberOfItems(),
 * makeItem() and configureItem(). Clicks, drops and the pane's closing change the store or the
 * mode and end in a reload or a new layout. m_isKanbanMode decides which view gets rows and how
 * the add pane is placed. Frames are computed explicitly, so widgets must be placed after those
 * they are anchored to.
 */
#include "ui/tasks/RightPaneView.h"

#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/ProjectPaneAnchors.h"
#include "ui/tasks/TaskBoardView.h"
#include "ui/tasks/TaskDrop.h"
#include "ui/tasks/TaskGuideSteps.h"
#include "ui/tasks/TaskPaneGuide.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/TabOrder.h"
#include "ui/kit/ToggleSwitch.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>
#include <memory>

using platform::Anchor;
using platform::Console::print;
using ProjectPaneAnchors::centredY;

namespace {

// The content row is anchored 10 below the header, so it starts at 8 + 50 + 10 = 68.
constexpr int kHeaderTop = 8;
constexpr int kHeaderHeight = 50;

// Writes a row as an index path in section 0, for the log: index 3 gives "[[0, 3]]".
QString indexPaths(int index)
{
    return QStringLiteral("[[0, %1]]").arg(index);
}

QString describe(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// Falls back to the system font of the same size when the named font is not found.
QFont lightFont(double size)
{
    if (auto font = platform::Fonts::named(QStringLiteral("SegoeUI-Light"), size))
        return *font;
    return platform::Fonts::system(size);
}

// Changes a copy of the label's palette, so its other colour roles stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

const QStringList& RightPaneView::columnNames()
{
    return TaskBoardColumns::names();
}

// The order matters: the guide needs the button and the list, setupUI() already calls the guide,
// and updateIntervalCount() ends in layoutHeader(), which needs the anchors from
// setupConstraints().
RightPaneView::RightPaneView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RightPaneView"));
    // The task of a click waits here for 100 ms. A new click restarts the wait, and
    // cancelSelection() ends it, so a press that turns into a drag does not open the pane.
    m_selectionTimer.setSingleShot(true);
    m_selectionTimer.setInterval(100);
    connect(&m_selectionTimer, &QTimer::timeout, this, [this] { showAddPaneForTask(); });

    m_firstRowView = new QWidget(this);
    m_secondRowView = new QWidget(this);
    m_todayCompletedView = new QWidget(m_firstRowView);
    m_todayLabel = new QLabel(QStringLiteral("Today"), m_todayCompletedView);
    m_completedLabel = new QLabel(m_todayCompletedView);
    m_viewModeSwitchLabel = new QLabel(QStringLiteral("Kanban"), m_firstRowView);
    m_viewModeSwitch = new ToggleSwitch(m_firstRowView);
    m_addNewTaskButton = new QPushButton(QStringLiteral("ADD NEW TASK"), m_firstRowView);
    // The list and the board share the content row as siblings. Both have this pane as their data
    // source, which is why the duties below first ask which view is calling.
    m_taskCollectionView = new TaskCollectionView(this, m_secondRowView);
    m_kanbanView = new TaskBoardView(this, m_secondRowView);
    m_guide = new TaskGuideSteps(this, m_addNewTaskButton, m_taskCollectionView);

    setupUI();
    setupConstraints();
    connect(m_addNewTaskButton, &QPushButton::clicked, this, &RightPaneView::showAddNewTask);
    // Flipped by a click, Space or assistive technology alike.
    connect(m_viewModeSwitch, &QAbstractButton::toggled, this, &RightPaneView::toggleViewMode);
    updateIntervalCount();
    for (const QString& name : {NotificationNames::intervalAdded, NotificationNames::localRealmInitializationCompleted,
                                NotificationNames::connectedToCloudRealm})
        m_countObservers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this](const QVariant&) { updateIntervalCount(); }));
    setAcceptDrops(true);
}

// The count observers hold a bare pointer to this pane, so their tokens are dropped while the
// labels and other members they use still exist.
RightPaneView::~RightPaneView()
{
    m_notificationToken.reset();
    m_countObservers.clear();
}

void RightPaneView::setupUI()
{
    const QColor text = Theme::themeTextColor();
    const QString boxColor = Theme::taskPaneBoxColor().name();

    m_todayCompletedView->setObjectName(QStringLiteral("todayCompletedView"));
    m_todayCompletedView->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the background on the box itself; a bare rule would also
    // reach the two labels inside it.
    m_todayCompletedView->setStyleSheet(QStringLiteral("#todayCompletedView { background: %1; }").arg(boxColor));
    for (QLabel* label : {m_todayLabel, m_completedLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(lightFont(18));
        setTextColor(label, text);
    }
    m_completedLabel->setAccessibleDescription(QStringLiteral("Completed intervals today"));

    m_viewModeSwitchLabel->setFont(platform::Fonts::system(13));
    setTextColor(m_viewModeSwitchLabel, text);
    m_viewModeSwitch->setAccessibleName(QStringLiteral("Kanban"));

    m_addNewTaskButton->setObjectName(QStringLiteral("addNewTaskButton"));
    m_addNewTaskButton->setCursor(Qt::PointingHandCursor);
    m_addNewTaskButton->setFont(platform::Fonts::system(13));
    m_addNewTaskButton->setFixedSize(200, 40);
    m_addNewTaskButton->setAccessibleName(QStringLiteral("ADD NEW TASK"));
    // Hidden until reloadTasks() shows it; showNoProject() hides it again.
    m_addNewTaskButton->hide();
    m_guide->showPlainButton();

    m_taskCollectionView->setObjectName(QStringLiteral("taskCollectionView"));
    m_taskCollectionView->setAccessibleName(QStringLiteral("Tasks"));
    m_taskCollectionView->setSectionInsets(QMargins(10, 5, 5, 5));
    m_taskCollectionView->setLineSpacing(5);
    m_taskCollectionView->setItemSize(QSize(400, 40));
    m_kanbanView->hide();
}

// The right side of the header is chained from the edge inwards: the switch, its label, then the
// button. The progress box and the list get their anchors later, because their widths depend on
// the other views.
void RightPaneView::setupConstraints()
{
    using platform::Anchors::make;
    make(m_firstRowView, {Anchor::top(kHeaderTop), Anchor::left(), Anchor::right(), Anchor::height(kHeaderHeight)});
    make(m_viewModeSwitch, {Anchor::right(-10), centredY()});
    make(m_viewModeSwitchLabel, {Anchor::right(-5).to(m_viewModeSwitch, Anchor::Attribute::Left), centredY()});
    make(m_addNewTaskButton, {Anchor::right(-10).to(m_viewModeSwitchLabel, Anchor::Attribute::Left), centredY(),
                              Anchor::width(200), Anchor::height(40)});
    make(m_todayLabel, {Anchor::left(20), centredY()});
    make(m_completedLabel, {Anchor::right(-20), centredY()});
    make(m_secondRowView, {Anchor::top(10).to(m_firstRowView, Anchor::Attribute::Bottom), Anchor::left(),
                           Anchor::right(), Anchor::bottom()});
    platform::Anchors::pinEdges(m_kanbanView);
    layoutSubtreeIfNeeded();
}

void RightPaneView::layoutHeader()
{
    // Each view after those it is anchored to: the frames are right at once, shown or not.
    for (QWidget* view : {static_cast<QWidget*>(m_firstRowView), static_cast<QWidget*>(m_viewModeSwitch),
                          static_cast<QWidget*>(m_viewModeSwitchLabel), static_cast<QWidget*>(m_addNewTaskButton)})
        platform::Anchors::apply(view);
    // The progress box reaches to 20 before the button, but never squeezes its two labels.
    const int content = 20 + m_todayLabel->sizeHint().width() + 20 + m_completedLabel->sizeHint().width() + 20;
    // The box starts at x = 10, so subtracting 20 and 10 ends it 20 before the button. With the
    // button at 500 the width is 470 and the right edge 480. With label widths of 40 and 110 the
    // content needs 210, which wins once the button stands left of 240.
    const int boxWidth = std::max(content, m_addNewTaskButton->x() - 20 - 10);
    platform::Anchors::remake(m_todayCompletedView,
                              {Anchor::left(10), centredY(), Anchor::height(40), Anchor::width(boxWidth)});
    // The labels are placed against the box's edges, so they follow once the box has its new
    // width.
    platform::Anchors::apply(m_todayLabel);
    platform::Anchors::apply(m_completedLabel);
    m_guide->followButton();
}

// Works from the outside in: the row, the board, the add pane, and last the list, whose right edge
// may be the pane's left edge. On the board the list is hidden and keeps its old frame.
void RightPaneView::placeSecondRow()
{
    platform::Anchors::apply(m_secondRowView);
    platform::Anchors::apply(m_kanbanView);
    placeAddPane();
    if (m_isKanbanMode)
        return;
    // Both conditions are needed: the flag records that the list should make room, and the second
    // test covers a pane that has been hidden since.
    const Anchor listRight = (m_addPaneBesideList && isAddPaneShown())
                                 ? Anchor::right(-10).to(m_addPaneView, Anchor::Attribute::Left)
                                 : Anchor::right();
    platform::Anchors::remake(m_taskCollectionView, {Anchor::top(), Anchor::left(), Anchor::bottom(), listRight});
    const QMargins insets = m_taskCollectionView->sectionInsets();
    // Rows fill the list between its side insets: a list 600 wide with insets 10 and 5 gets rows
    // of 585. The floor of 1 keeps the width positive while the list is still tiny.
    m_taskCollectionView->setItemSize(
        QSize(std::max(1, m_taskCollectionView->width() - insets.left() - insets.right()), 40));
}

void RightPaneView::placeAddPane()
{
    // The pane is made on first use, so until then there is nothing to place. addPaneView() calls
    // this method again once it exists.
    if (!m_addPaneView)
        return;
    if (m_isKanbanMode) {
        // The board's pane keeps the width it was built with.
        if (isAddPaneShown()) {
            // The width comes from the last buildKanbanBoard(true). The current geometry is used
            // when no such build has happened yet.
            const int paneWidth = m_boardAddPaneWidth.value_or(TaskBoardGeometry(m_kanbanView->size(), true).addPaneWidth());
            platform::Anchors::remake(m_addPaneView, {Anchor::top(), Anchor::bottom(), Anchor::right(), Anchor::width(paneWidth)});
        }
        return;
    }
    const int paneWidth = TaskBoardGeometry(QSize(m_secondRowView->width(), 0), true).addPaneWidth();
    platform::Anchors::remake(m_addPaneView, {Anchor::top(), Anchor::bottom(), Anchor::right(-5), Anchor::width(paneWidth)});
}

void RightPaneView::layoutSubtreeIfNeeded()
{
    platform::Anchors::apply(m_firstRowView);
    layoutHeader();
    placeSecondRow();
}

void RightPaneView::resizeEvent(QResizeEvent*)
{
    // The layout comes first because it gives the board its new frame; the size comparison below
    // would otherwise test the old one.
    layoutSubtreeIfNeeded();
    // A new size rebuilds the board for it; the add pane stays as it was.
    if (m_isKanbanMode && m_kanbanView->builtFor() != m_kanbanView->size())
        buildKanbanBoard(isAddPaneShown());
    const int rows = m_taskCollectionView->numberOfItems();
    if (TaskPaneGuide::showsAddTask(TaskPaneGuide::Flags::read(), rows, m_guide->shouldDisplayAddTaskOverlay()))
        showOverlayForAddTask();
}

// --- showing a project ----------------------------------------------------------

void RightPaneView::showProject(const QMProject& project)
{
    // The project is set before the next two steps, since both read its id from m_project.
    setProject(project);
    startObservingTasks();
    loadColumnCards();
    if (!project.oldId || !RealmManager::shared().realm)
        reloadTasks(); // the cards' load reloads only with a project id and a store
    setAddPaneOpen(false);
}

void RightPaneView::showNoProject()
{
    // The observation ends before anything is emptied, so it cannot trigger a reload for the
    // project that is going away.
    m_notificationToken.reset();
    m_project.reset();
    m_tasks = {};
    m_kanbanView->columns().clear();
    // A click less than 100 ms old would otherwise still open the pane with a task of the project
    // that is gone.
    cancelSelection();
    if (m_addPaneView) {
        m_addPaneView->hide();
        m_addPaneView->setTask(std::nullopt);
        m_addPaneView->setProject(std::nullopt);
    }
    m_addNewTaskButton->hide();
    m_guide->removeBox();
    m_taskCollectionView->reloadData();
    setAddPaneOpen(false);
}

void RightPaneView::startObservingTasks()
{
    // Dropped before the early return, so the previous project's observation also ends when the
    // new project has no id.
    m_notificationToken.reset();
    if (!m_project || !m_project->oldId)
        return;
    // The callback may outlive the pane; the guarded pointer then reads as null and the change is
    // passed over.
    QPointer<RightPaneView> self(this);
    m_notificationToken = RealmManager::shared().observeTasks(
        *m_project->oldId, [self](const store::ObservedChange& change, const store::Results<QMTask>&) {
            switch (change.kind) {
            case store::ObservedChange::Kind::Initial:
                print(QStringLiteral("Task Initial data loaded"));
                // A commit between the pane's fetch and this first answer is shown too.
                if (self && self->m_fetchedAt != self->storeVersion())
                    self->reloadTasks();
                break;
            case store::ObservedChange::Kind::Update:
                if (self)
                    self->reloadTasks();
                break;
            case store::ObservedChange::Kind::Error:
                // An error is logged and the rows of the last fetch stay on screen.
                print(QStringLiteral("Error observing task changes: ")
                      + (change.error ? change.error->description() : QStringLiteral("unknown error")));
                break;
            }
        });
}

// Without a project id or a store this returns before the reload, which is why showProject()
// reloads by itself in that case. A store error while loading cards does not stop the reload.
void RightPaneView::loadColumnCards()
{
    auto& realm = RealmManager::shared().realm;
    if (!m_project || !m_project->oldId || !realm)
        return;
    try {
        m_kanbanView->columns().loadCards(*realm, *m_project->oldId);
    } catch (const store::StoreError& error) {
        print("Error loading the project's cards: " + error.description());
    }
    reloadTasks();
}

void RightPaneView::reloadTasks()
{
    auto& manager = RealmManager::shared();
    const QString projectId = m_project ? m_project->oldId.value_or(QString()) : QString();
    // Both holders are emptied before the fetch, so no project, no result or a store error leaves
    // an empty view instead of the previous project's tasks.
    m_tasks = {};
    m_kanbanView->columns().clearTasks();
    // Stamped before the fetch on purpose. If the stamp is 7 and a commit then makes the version
    // 8, the observer's first answer finds 7 against 8 and reloads. A stamp taken afterwards could
    // hide such a commit.
    m_fetchedAt = storeVersion();
    if (!projectId.isEmpty()) {
        try {
            // A missing setting counts as false, so completed tasks are then shown.
            const bool hideCompleted = manager.boolSetting(QStringLiteral("hide_task_completed")).value_or(false);
            if (auto results = manager.fetchTasks(projectId, hideCompleted)) {
                // Where each task stands, not the tasks themselves: rows and
                // cards read theirs as they come into sight.
                m_tasks = TaskRows(*results);
                // The columns get the same result as the list, so both modes show the same set of
                // tasks.
                m_kanbanView->columns().setTasks(*results);
            }
        } catch (const store::StoreError& error) {
            print("Error loading tasks: " + error.description());
        }
    }
    if (m_addPaneView)
        m_addPaneView->setProject(m_project);
    m_taskCollectionView->reloadData();
    m_addNewTaskButton->show();
    // Delayed by 100 ms and bound to this pane, so the call is dropped if the pane is destroyed
    // first.
    QTimer::singleShot(100, this, &RightPaneView::showGuideOverlays);
    if (m_isKanbanMode)
        buildKanbanBoard(isAddPaneShown());
}

// The store's address is part of the value because two stores can have the same version number:
// version 5 of one must not pass for version 5 of another. Without a store the result is empty,
// and two empty results compare equal.
std::optional<std::pair<const store::Store*, std::uint64_t>> RightPaneView::storeVersion()
{
    const auto& realm = RealmManager::shared().realm;
    if (!realm)
        return std::nullopt;
    return std::make_pair(static_cast<const store::Store*>(realm.get()), realm->version());
}

void RightPaneView::updateIntervalCount()
{
    auto& manager = RealmManager::shared();
    // The target is 10 unless the settings hold one, and the count is 0 without a store, so the
    // label always has something to show, such as "Completed: 0/10".
    std::int64_t target = 10;
    if (const auto settings = manager.fetchSettings(); settings && settings->target_intervals)
        target = *settings->target_intervals;
    const std::int64_t count = manager.realm ? manager.todayIntervalTotals().second : 0;
    m_completedLabel->setText(QStringLiteral("Completed: %1/%2").arg(count).arg(target));
    // The new text may be wider or narrower, and the progress box must be at least as wide as its
    // labels.
    layoutHeader();
}

// --- modes and the add pane -------------------------------------------------------

AddEditTaskView* RightPaneView::addPaneView()
{
    if (m_addPaneView)
        return m_addPaneView;
    m_addPaneView = new AddEditTaskView(m_secondRowView);
    // Hidden explicitly because Qt shows a new child along with its parent otherwise, and before
    // that isAddPaneShown() would already take it for shown.
    m_addPaneView->hide();
    m_addPaneView->setDelegate(this);
    m_addPaneView->setProject(m_project);
    // Tab goes from the list's rows into the pane, as when the pane was made with the page.
    TabOrder::placeAfter(m_taskCollectionView->orderTabStops(), {m_addPaneView});
    placeAddPane();
    return m_addPaneView;
}

// Asks whether the pane was hidden itself, not whether it is visible now: it still counts as shown
// while the window or a parent is hidden.
bool RightPaneView::isAddPaneShown() const
{
    return m_addPaneView && !m_addPaneView->isHidden();
}

void RightPaneView::hideAddPane()
{
    if (m_addPaneView)
        m_addPaneView->hide();
}

// Does not hide the pane despite the parameter: it decides whether the list leaves room for it.
// Passing false makes room only if the pane is shown at this moment, so show or hide the pane
// first.
void RightPaneView::layoutListMode(bool hideAddPane)
{
    m_addPaneBesideList = !hideAddPane && isAddPaneShown();
    placeSecondRow();
}

void RightPaneView::applyViewMode()
{
    m_taskCollectionView->setHidden(m_isKanbanMode);
    m_kanbanView->setHidden(!m_isKanbanMode);
    if (m_isKanbanMode) {
        m_guide->removeStartIntervalBox();
        buildKanbanBoard(false);
        return;
    }
    layoutListMode(false);
    // The list was emptied while the board was showing, because numberOfItems() reports 0 rows for
    // it in that mode; it has to ask again.
    m_taskCollectionView->reloadData();
    showGuideOverlays();
}

void RightPaneView::toggleViewMode()
{
    // Reads the switch instead of flipping the flag, so the mode and the switch agree even if this
    // runs twice.
    m_isKanbanMode = m_viewModeSwitch->isChecked();
    hideAddPane();
    applyViewMode();
    layoutSubtreeIfNeeded();
}

void RightPaneView::showAddNewTask()
{
    removeTaskOverlay();
    // An empty task sets the pane up for a new one. The call also makes the pane if needed, so the
    // next line can use the member directly.
    addPaneView()->setTask(std::nullopt);
    m_addPaneView->reloadFields();
    setAddPaneOpen(true);
}

void RightPaneView::setAddPaneOpen(bool open)
{
    // The pane is shown or hidden before the layout, because layoutListMode() checks whether it is
    // shown when it decides the list's width.
    if (open)
        addPaneView()->show();
    else
        hideAddPane();
    if (m_isKanbanMode)
        buildKanbanBoard(open);
    else
        layoutListMode(!open);
    layoutSubtreeIfNeeded();
    // Whoever opens the pane means to type the task's name next.
    if (open)
        m_addPaneView->taskNameTextField()->setFocus(Qt::OtherFocusReason);
}

// Opens the pane with whatever task it last held; showAddNewTask() and showAddPaneForTask() set
// the task first.
void RightPaneView::openAddPaneView()
{
    setAddPaneOpen(true);
}

void RightPaneView::closeAddPaneView()
{
    setAddPaneOpen(false);
}

// Moves the focus in two rounds: once before the pane hides, and again after the reload, when the
// row or card that had it may show another task or be gone. The task's id is read up front to find
// it both times.
void RightPaneView::addEditTaskViewDidClose()
{
    // The pane's controls hide: the focus goes back where the person was (the
    // edited task's row or card, else "ADD NEW TASK"), not on to whatever
    // follows the pane in the window.
    const bool focusInPane = m_addPaneView && m_addPaneView->isAncestorOf(QApplication::focusWidget());
    const QString taskId = m_addPaneView && m_addPaneView->task() ? m_addPaneView->task()->oldId.value_or(QString()) : QString();
    if (focusInPane) {
        QWidget* item = taskId.isEmpty() ? nullptr : itemShowingTask(taskId);
        (item ? item : m_addNewTaskButton)->setFocus(Qt::OtherFocusReason);
    }
    hideAddPane();
    if (m_isKanbanMode) {
        buildKanbanBoard(false);
    } else {
        m_kanbanView->hide();
        m_taskCollectionView->show();
        layoutListMode(false);
    }
    reloadTasks();
    layoutSubtreeIfNeeded();
    // The task's row may show elsewhere now, and a rebuilt board has new cards.
    if (focusInPane && !taskId.isEmpty()) {
        if (QWidget* item = itemShowingTask(taskId))
            item->setFocus(Qt::OtherFocusReason);
        else if (!QApplication::focusWidget())
            m_addNewTaskButton->setFocus(Qt::OtherFocusReason);
    }
}

// Null when the current mode has no row or card in sight for the task, so callers need a fallback.
QWidget* RightPaneView::itemShowingTask(const QString& taskId) const
{
    return m_isKanbanMode ? m_kanbanView->itemShowingTask(taskId) : m_taskCollectionView->itemShowingTask(taskId);
}

// --- selection ------------------------------------------------------------------------

void RightPaneView::cancelSelection()
{
    m_selectionTimer.stop();
    m_selectedTask.reset();
}

// Finds the clicked task in the list that the view shows: the column's tasks on the board, all of
// them otherwise. The timer starts only if there is a task at that index. Clicking A and then B
// within 100 ms opens just B.
void RightPaneView::handleTaskSelection(TaskCollectionView* view, int index)
{
    print("didSelectItemsAt called with indexPaths: " + indexPaths(index));
    cancelSelection();
    std::optional<TaskRows> list;
    if (m_isKanbanMode) {
        if (const auto column = Theme::kanbanColumnName(view))
            list = tasksInColumn(*column);
    } else {
        list = m_tasks;
    }
    if (list) {
        m_selectedTask = list->at(index);
        if (m_selectedTask)
            m_selectionTimer.start();
    }
    print("Deselecting items at indexPaths: " + indexPaths(index));
}

void RightPaneView::showAddPaneForTask()
{
    if (!m_selectedTask)
        return;
    addPaneView()->setTask(m_selectedTask);
    m_selectedTask.reset();
    m_addPaneView->reloadFields();
    setAddPaneOpen(true);
}

// --- collection-view duties --------------------------------------------------------------

int RightPaneView::numberOfItems(TaskCollectionView* view)
{
    // Reporting 0 in board mode is what empties the hidden list when buildKanbanBoard() reloads
    // it. Any other view is treated as a column, and one without a known name or tasks has 0
    // items.
    if (view == m_taskCollectionView)
        return m_isKanbanMode ? 0 : int(m_tasks.size());
    const auto column = Theme::kanbanColumnName(view);
    const auto tasks = column ? tasksInColumn(*column) : std::nullopt;
    return tasks ? int(tasks->size()) : 0;
}

QWidget* RightPaneView::makeItem(TaskCollectionView* view)
{
    // Rows and cards are different classes, and configureItem() later tells them apart by type.
    // Cards also get their move request connected here, once, when they are made.
    if (view == m_taskCollectionView)
        return new TaskCollectionViewItem;
    auto* card = new KanbanTaskCollectionViewItem;
    connect(card, &KanbanTaskCollectionViewItem::moveRequested, this, &RightPaneView::moveCard);
    return card;
}

void RightPaneView::configureItem(TaskCollectionView* view, QWidget* item, int index)
{
    if (auto* row = qobject_cast<TaskCollectionViewItem*>(item)) {
        row->setDelegate(this);
        if (auto task = m_tasks.at(index))
            row->setTask(*task);
        row->configure();
        row->setProject(m_project);
        return;
    }
    auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(item);
    if (!card)
        return;
    const auto column = Theme::kanbanColumnName(view);
    print("Collection view columnStatus: " + column.value_or(QStringLiteral("nil")));
    const auto tasks = column ? tasksInColumn(*column) : std::nullopt;
    auto task = tasks ? tasks->at(index) : std::nullopt;
    if (!task)
        return;
    card->setTask(*task);
    card->updateUI();
    // The card keeps the column it was filled for; dropEvent() and moveCard() later pass it on as
    // the place the task comes from.
    card->setColumnStatus(column);
    card->updateUI();
    print("Setting item columnStatus to: " + column.value_or(QStringLiteral("nil")));
}

void RightPaneView::didSelectItem(TaskCollectionView* view, int index)
{
    handleTaskSelection(view, index);
}

void RightPaneView::itemDragWillBegin(TaskCollectionView*, int index, const QPoint& screenPoint)
{
    print("canDragItemsAt called with indexPaths: " + indexPaths(index));
    // A press that becomes a drag is no longer a click, so the pending opening of the pane is
    // dropped.
    cancelSelection();
    print("draggingSession willBeginAt called at screenPoint: " + describe(screenPoint) + " with indexPaths: "
          + indexPaths(index));
}

// --- the board ---------------------------------------------------------------------------

QWidget* RightPaneView::kanbanView() const
{
    return m_kanbanView;
}

QList<KanbanColumnView*> RightPaneView::columnViews() const
{
    return m_kanbanView->columnViews();
}

const std::optional<QMCard>& RightPaneView::card(int column) const
{
    return m_kanbanView->columns().card(column);
}

void RightPaneView::buildKanbanBoard(bool showAddPane)
{
    m_kanbanView->show();
    m_taskCollectionView->hide();
    // This relies on m_isKanbanMode being set already; in list mode the list would report its
    // tasks here.
    m_taskCollectionView->reloadData(); // the list reports no rows while the board shows
    m_kanbanView->build(showAddPane);
    if (showAddPane) {
        // Remembered so that later layouts keep this width; it changes with the next build that
        // shows the pane.
        m_boardAddPaneWidth = TaskBoardGeometry(m_kanbanView->size(), true).addPaneWidth();
        addPaneView()->show();
        // The pane and the board are siblings in the same row, and the pane lies over the board's
        // right side, so it must be on top.
        m_addPaneView->raise();
    } else {
        hideAddPane();
    }
    // Comes last because placeAddPane() skips a hidden pane on the board and uses the width stored
    // above.
    placeSecondRow();
}

QString RightPaneView::cardIdForColumn(const QString& column) const
{
    return m_kanbanView->columns().cardIdForColumn(column);
}

std::optional<TaskRows> RightPaneView::tasksInColumn(const QString& column) const
{
    return m_kanbanView->columns().tasksInColumn(column);
}

TaskCollectionView* RightPaneView::columnCollectionViewAtPoint(const QPoint& point) const
{
    return m_kanbanView->columnCollectionViewAtPoint(point);
}

// --- drag and drop ---------------------------------------------------------------------

void RightPaneView::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is let in as a move, whatever it carries; whether it is acceptable is decided at
    // the drop.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RightPaneView::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_isKanbanMode)
        m_kanbanView->followDrag(m_kanbanView->mapFrom(this, event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// Gathers what a mouse drop and moveCard() have in common. The caller adds the source, the data
// and either a point or a chosen column. In list mode the columns stay empty.
TaskDrop::Input RightPaneView::dropInput() const
{
    TaskDrop::Input input;
    if (m_isKanbanMode && !m_kanbanView->isHidden())
        input.columns = m_kanbanView->dropColumns();
    input.boardFrame = m_kanbanView->geometry();
    // Looks among the shown tasks, while taskExists below searches the whole store, so the
    // decision can tell a task of another project from one that does not exist.
    input.isProjectTask = [this](const QString& id) { return m_tasks.contains(id); };
    input.taskExists = [](const QString& id) {
        auto& realm = RealmManager::shared().realm;
        try {
            return realm && realm->objects<QMTask>().filter("oldId == %@", {id}).first().has_value();
        } catch (const store::StoreError&) {
            // A store that cannot be read counts as not having the task.
            return false;
        }
    };
    return input;
}

bool RightPaneView::applyDrop(const TaskDrop::Decision& decision)
{
    for (const QString& line : decision.lines)
        print(line);
    // The order of the test matters: the ids are read, and the store is written, only for an
    // accepted decision. If the update then reports failure, that is logged and nothing is
    // reloaded.
    if (!decision.accepted() || !RealmManager::shared().updateTaskCard(*decision.taskId, *decision.cardId)) {
        if (decision.accepted())
            print(QStringLiteral("Failed: task not found"));
        return false;
    }
    reloadTasks();
    print(QStringLiteral("Drag operation completed successfully"));
    return true;
}

void RightPaneView::dropEvent(QDropEvent* event)
{
    print(QStringLiteral("performDragOperation called"));
    // A drag from another application has no source widget here, so the input then keeps its
    // default source.
    TaskDrop::Input input = dropInput();
    if (auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(event->source()))
        input.source = {TaskDrop::Source::Kind::Card, card->columnStatus()};
    else if (event->source())
        input.source = {TaskDrop::Source::Kind::OtherWidget, std::nullopt};
    input.data = event->mimeData();
    const QPointF inPane = event->position();
    print("Drag location in window: " + describe(mapTo(window(), inPane)));
    print("Drag location in RightPaneView: " + describe(inPane));
    // The columns are compared in the board's coordinates, while the event gives the pane's.
    input.point = m_kanbanView->mapFrom(this, inPane.toPoint());

    if (!applyDrop(TaskDrop::decide(input))) {
        // Reporting that no move took place keeps the drag's source from treating the data as
        // moved.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

bool RightPaneView::moveCard(KanbanTaskCollectionViewItem* card, const QString& column)
{
    print("moveCard called: " + column);
    TaskDrop::Input input = dropInput();
    input.source = {TaskDrop::Source::Kind::Card, card->columnStatus()};
    // What the card's drag would carry.
    const std::unique_ptr<QMimeData> data(card->makeDragData());
    input.data = data.get();
    // Turns the column's name into its position among the columns in sight: for A, B, C the name C
    // gives 2.
    for (int i = 0; i < input.columns.size(); ++i) {
        if (input.columns[i].name == column)
            input.chosenColumn = i;
    }
    if (!input.chosenColumn)
        input.chosenColumn = -1; // a column the board does not show: refused
    const TaskDrop::Decision decision = TaskDrop::decide(input);

    // The card is refilled by the reload, perhaps with another task: it lets the
    // focus go first, so that nothing reads out that task on the way.
    // The window's focus, which is the keyboard's again when the window comes back.
    QWidget* focused = window()->focusWidget();
    // Worked out before the focus is cleared, since both outcomes below depend on where it was.
    const bool focusInCard = focused && (focused == card || card->isAncestorOf(focused));
    if (decision.accepted() && focusInCard)
        focused->clearFocus();
    if (!applyDrop(decision)) {
        // The move failed and the card still shows its task, so it gets the focus back unless
        // something else has taken it.
        if (focusInCard && !window()->focusWidget())
            focused->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Looks the task up by the decision's id and not through the card, which the reload may have
    // given another task.
    if (focusInCard || !window()->focusWidget())
        m_kanbanView->focusTask(*decision.taskId);
    return true;
}

// --- the guide ---------------------------------------------------------------------------

void RightPaneView::taskItemDidStartTimer(TaskCollectionViewItem* item)
{
    // Starting a timer from a list row completes the guide.
    m_guide->finish(item);
}

QWidget* RightPaneView::instructionView() const
{
    return m_guide->instructionView();
}

bool RightPaneView::shouldDisplayAddTaskOverlay() const
{
    return m_guide->shouldDisplayAddTaskOverlay();
}

void RightPaneView::showGuideOverlays()
{
    m_guide->showOverlays();
}

void RightPaneView::showOverlayForAddTask()
{
    m_guide->showOverlayForAddTask();
}

void RightPaneView::showOverlayForStartInterval()
{
    m_guide->showOverlayForStartInterval();
}

void RightPaneView::removeTaskOverlay()
{
    m_guide->removeTaskOverlay();
}
