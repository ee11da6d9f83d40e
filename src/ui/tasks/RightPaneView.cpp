#include "ui/tasks/RightPaneView.h"

#include "platform/Console.h"
#include "platform/Fonts.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/KanbanColumnView.h"
#include "ui/tasks/KanbanTaskCollectionViewItem.h"
#include "ui/tasks/OnboardingGuide.h"
#include "ui/tasks/TaskDrop.h"
#include "ui/tasks/TaskPaneGuide.h"
#include "ui/kit/EnterTextField.h"
#include "ui/kit/ToggleSwitch.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

using platform::Console::print;

namespace {

constexpr int kHeaderTop = 8;
constexpr int kHeaderHeight = 50;
constexpr int kContentTop = kHeaderTop + kHeaderHeight + 10;

QString indexPaths(int index)
{
    return QStringLiteral("[[0, %1]]").arg(index);
}

QString describe(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

QFont lightFont(double size)
{
    if (auto font = platform::Fonts::named(QStringLiteral("SegoeUI-Light"), size))
        return *font;
    return platform::Fonts::system(size);
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

const QStringList& RightPaneView::columnNames()
{
    return RealmManager::cardNames();
}

RightPaneView::RightPaneView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RightPaneView"));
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
    m_taskCollectionView = new TaskCollectionView(this, m_secondRowView);
    m_kanbanView = new QWidget(m_secondRowView);
    m_addPaneView = new AddEditTaskView(m_secondRowView);

    setupUI();
    setupConstraints();
    connect(m_addNewTaskButton, &QPushButton::clicked, this, &RightPaneView::showAddNewTask);
    connect(m_viewModeSwitch, &QAbstractButton::clicked, this, &RightPaneView::toggleViewMode);
    updateIntervalCount();
    m_addPaneView->setDelegate(this);
    for (const QString& name : {NotificationNames::intervalAdded, NotificationNames::localRealmInitializationCompleted,
                                NotificationNames::connectedToCloudRealm})
        m_countObservers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [this](const QVariant&) { updateIntervalCount(); }));
    setAcceptDrops(true);
}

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
    m_addNewTaskButton->hide();
    removeTaskOverlay();
    m_shouldDisplayAddTaskOverlay = true;

    m_taskCollectionView->setObjectName(QStringLiteral("taskCollectionView"));
    m_taskCollectionView->setAccessibleName(QStringLiteral("Tasks"));
    m_taskCollectionView->setSectionInsets(QMargins(10, 5, 5, 5));
    m_taskCollectionView->setLineSpacing(5);
    m_taskCollectionView->setItemSize(QSize(400, 40));
    m_kanbanView->setObjectName(QStringLiteral("kanbanView"));
    m_kanbanView->hide();
    m_addPaneView->hide();
}

void RightPaneView::setupConstraints()
{
    layoutHeader();
    placeSecondRow();
}

void RightPaneView::layoutHeader()
{
    const int w = width();
    m_firstRowView->setGeometry(0, kHeaderTop, w, kHeaderHeight);
    auto centred = [](QWidget* v, int x, QSize size) {
        v->setGeometry(x, (kHeaderHeight - size.height()) / 2, size.width(), size.height());
    };
    const QSize switchSize = m_viewModeSwitch->sizeHint();
    centred(m_viewModeSwitch, w - 10 - switchSize.width(), switchSize);
    const QSize labelSize = m_viewModeSwitchLabel->sizeHint();
    centred(m_viewModeSwitchLabel, m_viewModeSwitch->x() - 5 - labelSize.width(), labelSize);
    centred(m_addNewTaskButton, m_viewModeSwitchLabel->x() - 10 - 200, QSize(200, 40));
    // The progress box reaches to 20 before the button, and holds its two labels.
    const QSize today = m_todayLabel->sizeHint();
    const QSize completed = m_completedLabel->sizeHint();
    const int boxWidth = std::max(20 + today.width() + 20 + completed.width() + 20, m_addNewTaskButton->x() - 20 - 10);
    centred(m_todayCompletedView, 10, QSize(boxWidth, 40));
    m_todayLabel->setGeometry(20, (40 - today.height()) / 2, today.width(), today.height());
    m_completedLabel->setGeometry(boxWidth - 20 - completed.width(), (40 - completed.height()) / 2,
                                  completed.width(), completed.height());
    if (m_instructionView && m_instructionView->property("guideStep").toInt() == 2)
        m_instructionView->move(m_addNewTaskButton->mapTo(this, QPoint(5, 40 + 10)));
}

void RightPaneView::placeSecondRow()
{
    m_secondRowView->setGeometry(0, kContentTop, width(), std::max(0, height() - kContentTop));
    const QRect content = m_secondRowView->rect();
    m_kanbanView->setGeometry(content);
    const bool paneShown = !m_addPaneView->isHidden();
    if (m_isKanbanMode) {
        if (paneShown) {
            const int paneWidth = m_boardAddPaneWidth.value_or(int(std::lround(content.width() * addPaneWidthMultiplier)));
            m_addPaneView->setGeometry(content.width() - paneWidth, 0, paneWidth, content.height());
        }
        return;
    }
    const int paneWidth = int(std::lround(content.width() * addPaneWidthMultiplier));
    m_addPaneView->setGeometry(content.width() - 5 - paneWidth, 0, paneWidth, content.height());
    const int listRight = (m_addPaneBesideList && paneShown) ? m_addPaneView->x() - 10 : content.width();
    m_taskCollectionView->setGeometry(0, 0, std::max(0, listRight), content.height());
    const QMargins insets = m_taskCollectionView->sectionInsets();
    m_taskCollectionView->setItemSize(
        QSize(std::max(1, m_taskCollectionView->width() - insets.left() - insets.right()), 40));
}

void RightPaneView::layoutSubtreeIfNeeded()
{
    setupConstraints();
}

void RightPaneView::resizeEvent(QResizeEvent*)
{
    setupConstraints();
    // A new size rebuilds the board for it; the add pane stays as it was.
    if (m_isKanbanMode && m_boardBuiltFor != m_kanbanView->size())
        buildKanbanBoard(!m_addPaneView->isHidden());
    const int rows = m_taskCollectionView->numberOfItems();
    if (TaskPaneGuide::showsAddTask(TaskPaneGuide::Flags::read(), rows, m_shouldDisplayAddTaskOverlay))
        showOverlayForAddTask();
}

// --- showing a project ----------------------------------------------------------

void RightPaneView::showProject(const QMProject& project)
{
    setProject(project);
    startObservingTasks();
    loadColumnCards();
    if (!project.oldId || !RealmManager::shared().realm)
        reloadTasks(); // the cards' load reloads only with a project id and a store
    setAddPaneOpen(false);
}

void RightPaneView::showNoProject()
{
    m_notificationToken.reset();
    m_project.reset();
    m_tasks = {};
    for (auto& column : m_columnTasks)
        column = {};
    for (auto& card : m_cards)
        card.reset();
    cancelSelection();
    m_addPaneView->hide();
    m_addPaneView->setTask(std::nullopt);
    m_addPaneView->setProject(std::nullopt);
    m_addNewTaskButton->hide();
    delete m_instructionView.data();
    m_taskCollectionView->reloadData();
    setAddPaneOpen(false);
}

void RightPaneView::startObservingTasks()
{
    m_notificationToken.reset();
    if (!m_project || !m_project->oldId)
        return;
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
                print(QStringLiteral("Error observing task changes: ")
                      + (change.error ? change.error->description() : QStringLiteral("unknown error")));
                break;
            }
        });
}

void RightPaneView::loadColumnCards()
{
    auto& realm = RealmManager::shared().realm;
    if (!m_project || !m_project->oldId || !realm)
        return;
    try {
        const auto cards = realm->objects<QMCard>().filter("project_id == %@", {*m_project->oldId});
        for (int i = 0; i < int(m_cards.size()); ++i)
            m_cards[size_t(i)] = cards.filter("name == %@", {columnNames()[i]}).first();
    } catch (const store::StoreError& error) {
        print("Error loading the project's cards: " + error.description());
    }
    reloadTasks();
}

void RightPaneView::reloadTasks()
{
    auto& manager = RealmManager::shared();
    const QString projectId = m_project ? m_project->oldId.value_or(QString()) : QString();
    m_tasks = {};
    for (auto& column : m_columnTasks)
        column = {};
    m_fetchedAt = storeVersion();
    if (!projectId.isEmpty()) {
        try {
            const bool hideCompleted = manager.boolSetting(QStringLiteral("hide_task_completed")).value_or(false);
            if (auto results = manager.fetchTasks(projectId, hideCompleted)) {
                // Where each task stands, not the tasks themselves: rows and
                // cards read theirs as they come into sight.
                m_tasks = TaskRows(*results);
                for (int i = 0; i < int(m_columnTasks.size()); ++i) {
                    const auto& card = m_cards[size_t(i)];
                    const QString cardId = card ? card->oldId.value_or(QString()) : QString();
                    m_columnTasks[size_t(i)] = TaskRows(results->filter("card_id == %@", {cardId}));
                }
            }
        } catch (const store::StoreError& error) {
            print("Error loading tasks: " + error.description());
        }
    }
    m_addPaneView->setProject(m_project);
    m_taskCollectionView->reloadData();
    m_addNewTaskButton->show();
    QTimer::singleShot(100, this, &RightPaneView::showGuideOverlays);
    if (m_isKanbanMode)
        buildKanbanBoard(!m_addPaneView->isHidden());
}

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
    std::int64_t target = 10;
    if (const auto settings = manager.fetchSettings(); settings && settings->target_intervals)
        target = *settings->target_intervals;
    const std::int64_t count = manager.realm ? manager.todayIntervalTotals().second : 0;
    m_completedLabel->setText(QStringLiteral("Completed: %1/%2").arg(count).arg(target));
    layoutHeader();
}

// --- modes and the add pane -------------------------------------------------------

void RightPaneView::layoutListMode(bool hideAddPane)
{
    m_addPaneBesideList = !hideAddPane && !m_addPaneView->isHidden();
    placeSecondRow();
}

void RightPaneView::applyViewMode()
{
    m_taskCollectionView->setHidden(m_isKanbanMode);
    m_kanbanView->setHidden(!m_isKanbanMode);
    if (m_isKanbanMode) {
        // Step 3 points at a row's play button: the board has no rows to point at.
        if (m_instructionView && m_instructionView->property("guideStep").toInt() == 3)
            delete m_instructionView.data();
        buildKanbanBoard(false);
        return;
    }
    layoutListMode(false);
    m_taskCollectionView->reloadData();
    showGuideOverlays();
}

void RightPaneView::toggleViewMode()
{
    m_isKanbanMode = m_viewModeSwitch->isChecked();
    m_addPaneView->hide();
    applyViewMode();
    layoutSubtreeIfNeeded();
}

void RightPaneView::showAddNewTask()
{
    removeTaskOverlay();
    m_addPaneView->setTask(std::nullopt);
    m_addPaneView->reloadFields();
    setAddPaneOpen(true);
}

void RightPaneView::setAddPaneOpen(bool open)
{
    m_addPaneView->setVisible(open);
    if (m_isKanbanMode)
        buildKanbanBoard(open);
    else
        layoutListMode(!open);
    layoutSubtreeIfNeeded();
    // Whoever opens the pane means to type the task's name next.
    if (open)
        m_addPaneView->taskNameTextField()->setFocus(Qt::OtherFocusReason);
}

void RightPaneView::openAddPaneView()
{
    setAddPaneOpen(true);
}

void RightPaneView::closeAddPaneView()
{
    setAddPaneOpen(false);
}

void RightPaneView::addEditTaskViewDidClose()
{
    m_addPaneView->hide();
    if (m_isKanbanMode) {
        buildKanbanBoard(false);
    } else {
        m_kanbanView->hide();
        m_taskCollectionView->show();
        layoutListMode(false);
    }
    reloadTasks();
    layoutSubtreeIfNeeded();
}

// --- selection ------------------------------------------------------------------------

void RightPaneView::cancelSelection()
{
    m_selectionTimer.stop();
    m_selectedTask.reset();
}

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
    m_addPaneView->setTask(m_selectedTask);
    m_selectedTask.reset();
    m_addPaneView->reloadFields();
    setAddPaneOpen(true);
}

// --- collection-view duties --------------------------------------------------------------

int RightPaneView::numberOfItems(TaskCollectionView* view)
{
    if (view == m_taskCollectionView)
        return m_isKanbanMode ? 0 : int(m_tasks.size());
    const auto column = Theme::kanbanColumnName(view);
    const auto tasks = column ? tasksInColumn(*column) : std::nullopt;
    return tasks ? int(tasks->size()) : 0;
}

QWidget* RightPaneView::makeItem(TaskCollectionView* view)
{
    if (view == m_taskCollectionView)
        return new TaskCollectionViewItem;
    return new KanbanTaskCollectionViewItem;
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
    cancelSelection();
    print("draggingSession willBeginAt called at screenPoint: " + describe(screenPoint) + " with indexPaths: "
          + indexPaths(index));
}

// --- the board ---------------------------------------------------------------------------

QList<KanbanColumnView*> RightPaneView::columnViews() const
{
    return m_kanbanView->findChildren<KanbanColumnView*>(QString(), Qt::FindDirectChildrenOnly);
}

void RightPaneView::buildKanbanBoard(bool showAddPane)
{
    m_kanbanView->show();
    m_taskCollectionView->hide();
    m_taskCollectionView->reloadData(); // the list reports no rows while the board shows
    const double w = m_kanbanView->width();
    const double paneWidth = w * addPaneWidthMultiplier;
    const double column = showAddPane ? (w - paneWidth) * 0.25 : w * 0.25;
    const int cardWidth = std::max(1, int(std::lround(column - 20)));
    const int columnWidth = std::max(1, int(std::lround(column - 10)));
    const int columnHeight = std::max(1, m_kanbanView->height() - 20);

    // The columns are made once and laid out afresh: a card being dragged stays alive.
    QList<KanbanColumnView*> columns = columnViews();
    if (columns.isEmpty()) {
        for (const QString& name : columnNames())
            columns.append(new KanbanColumnView(name, this, m_kanbanView));
    }
    for (int i = 0; i < columns.size(); ++i) {
        KanbanColumnView* view = columns[i];
        view->layout(QRect(int(std::lround(i * column + 5)), 10, columnWidth, columnHeight), cardWidth);
        view->collectionView()->reloadData();
        view->show();
    }

    if (showAddPane) {
        m_boardAddPaneWidth = int(std::lround(paneWidth));
        m_addPaneView->show();
        m_addPaneView->raise();
    } else {
        m_addPaneView->hide();
    }
    m_boardBuiltFor = m_kanbanView->size();
    placeSecondRow();
}

QString RightPaneView::cardIdForColumn(const QString& column) const
{
    const qsizetype i = columnNames().indexOf(column);
    if (i < 0) {
        print("Warning: Unknown column status '" + column + "'");
        return {};
    }
    const auto& card = m_cards[size_t(i)];
    return card ? card->oldId.value_or(QString()) : QString();
}

std::optional<TaskRows> RightPaneView::tasksInColumn(const QString& column) const
{
    const qsizetype i = columnNames().indexOf(column);
    if (i < 0)
        return std::nullopt;
    return m_columnTasks[size_t(i)];
}

TaskCollectionView* RightPaneView::columnCollectionViewAtPoint(const QPoint& point) const
{
    print("Searching for collection view at point: " + describe(point));
    const QList<KanbanColumnView*> columns = columnViews();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i]->isVisible() && columns[i]->geometry().contains(point)) {
            print(QStringLiteral("Found collection view in subview %1").arg(i));
            return columns[i]->collectionView();
        }
    }
    print(QStringLiteral("No collection view found"));
    return nullptr;
}

// --- drag and drop ---------------------------------------------------------------------

void RightPaneView::dragEnterEvent(QDragEnterEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RightPaneView::dragMoveEvent(QDragMoveEvent* event)
{
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RightPaneView::dropEvent(QDropEvent* event)
{
    print(QStringLiteral("performDragOperation called"));
    TaskDrop::Input input;
    if (auto* card = qobject_cast<KanbanTaskCollectionViewItem*>(event->source()))
        input.source = {TaskDrop::Source::Kind::Card, card->columnStatus()};
    else if (event->source())
        input.source = {TaskDrop::Source::Kind::OtherWidget, std::nullopt};
    input.data = event->mimeData();
    const QPointF inPane = event->position();
    print("Drag location in window: " + describe(mapTo(window(), inPane)));
    print("Drag location in RightPaneView: " + describe(inPane));
    input.point = m_kanbanView->mapFrom(this, inPane.toPoint());
    if (m_isKanbanMode && !m_kanbanView->isHidden()) {
        for (KanbanColumnView* view : columnViews()) {
            const auto name = Theme::kanbanColumnName(view->collectionView());
            const qsizetype i = name ? columnNames().indexOf(*name) : -1;
            std::optional<QString> cardId;
            if (i >= 0 && m_cards[size_t(i)] && m_cards[size_t(i)]->oldId)
                cardId = m_cards[size_t(i)]->oldId;
            input.columns.append({view->geometry(), name, cardId});
        }
    }
    input.isProjectTask = [this](const QString& id) { return m_tasks.contains(id); };
    input.taskExists = [](const QString& id) {
        auto& realm = RealmManager::shared().realm;
        try {
            return realm && realm->objects<QMTask>().filter("oldId == %@", {id}).first().has_value();
        } catch (const store::StoreError&) {
            return false;
        }
    };

    const TaskDrop::Decision decision = TaskDrop::decide(input);
    for (const QString& line : decision.lines)
        print(line);
    if (!decision.accepted() || !RealmManager::shared().updateTaskCard(*decision.taskId, *decision.cardId)) {
        if (decision.accepted())
            print(QStringLiteral("Failed: task not found"));
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    reloadTasks();
    print(QStringLiteral("Drag operation completed successfully"));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

// --- the guide ---------------------------------------------------------------------------

void RightPaneView::taskItemDidStartTimer(TaskCollectionViewItem* item)
{
    delete m_instructionView.data();
    // Any row's press ends the guide: every frame goes, wherever it was put.
    for (QWidget* row : m_taskCollectionView->visibleItems()) {
        if (auto* r = qobject_cast<TaskCollectionViewItem*>(row))
            r->removePlayButtonHighlights();
    }
    if (item)
        item->removePlayButtonHighlights();
    TaskPaneGuide::finish();
}

void RightPaneView::showGuideOverlays()
{
    if (TaskPaneGuide::showsStartInterval(TaskPaneGuide::Flags::read(), m_taskCollectionView->numberOfItems()))
        showOverlayForStartInterval();
    if (TaskPaneGuide::showsAddTask(TaskPaneGuide::Flags::read(), m_taskCollectionView->numberOfItems(),
                                    m_shouldDisplayAddTaskOverlay))
        showOverlayForAddTask();
}

void RightPaneView::showOverlayForAddTask()
{
    // The box points at the button: not before the button shows.
    if (m_addNewTaskButton->isHidden())
        return;
    print(QStringLiteral("showOverlayForAddTask"));
    m_addNewTaskButton->setStyleSheet(
        QStringLiteral("#addNewTaskButton { background: %1; color: %2; border: 2px solid %3; border-radius: 5px; }")
            .arg(Theme::taskPaneBoxColor().name(), Theme::themeTextColor().name(), OnboardingGuide::red().name()));
    if (m_instructionView)
        return;
    m_instructionView = makeInstructionView(QStringLiteral("Step 2/3:"), QStringLiteral("Click here to add a task"));
    m_instructionView->setProperty("guideStep", 2);
    m_instructionView->setGeometry(QRect(m_addNewTaskButton->mapTo(this, QPoint(5, 40 + 10)), QSize(200, 100)));
    m_instructionView->show();
    m_instructionView->raise();
}

void RightPaneView::showOverlayForStartInterval()
{
    if (m_taskCollectionView->numberOfItems() == 0)
        return;
    QTimer::singleShot(0, this, [this] {
        const QList<QWidget*> items = m_taskCollectionView->visibleItems();
        auto* row = items.isEmpty() ? nullptr : qobject_cast<TaskCollectionViewItem*>(items.first());
        if (!row)
            return;
        // One frame, on the first row in sight only.
        for (QWidget* other : items) {
            if (auto* r = qobject_cast<TaskCollectionViewItem*>(other); r && r != row)
                r->removePlayButtonHighlights();
        }
        row->addPlayButtonHighlight();
        if (m_instructionView)
            return;
        m_instructionView = makeInstructionView(QStringLiteral("Step 3/3:"),
                                                QStringLiteral("Click here to start a new interval"));
        m_instructionView->setProperty("guideStep", 3);
        const QRect rowFrame(row->mapTo(this, QPoint(0, 0)), row->size());
        m_instructionView->setGeometry(rowFrame.left() + 10, rowFrame.bottom() + 1 + 10, 250, 100);
        m_instructionView->show();
        m_instructionView->raise();
    });
}

void RightPaneView::removeTaskOverlay()
{
    m_shouldDisplayAddTaskOverlay = false;
    const bool dark = Theme::isDarkMode();
    m_addNewTaskButton->setStyleSheet(
        QStringLiteral("#addNewTaskButton { background: %1; color: %2; border: %3; border-radius: 0; }")
            .arg(Theme::taskPaneBoxColor().name(), Theme::themeTextColor().name(),
                 dark ? "1px solid #272728" : "none"));
    delete m_instructionView.data();
}

QWidget* RightPaneView::makeInstructionView(const QString& title, const QString& message)
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("instructionView"));
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor red = OnboardingGuide::red();
    box->setStyleSheet(QStringLiteral("#instructionView { border: 2px solid %1; border-radius: 5px; background: %2; }")
                           .arg(red.name(), Theme::themeBackgroundColor().name()));
    auto* arrow = new QLabel(QStringLiteral("↑"), box);
    UIUtils::styleLabel(arrow, red, 20);
    arrow->setObjectName(QStringLiteral("bouncingArrow"));
    auto* titleLabel = new QLabel(title, box);
    UIUtils::styleLabel(titleLabel, red, 12);
    auto* messageLabel = new QLabel(message, box);
    UIUtils::styleLabel(messageLabel, red, 14);
    for (QLabel* label : {arrow, titleLabel, messageLabel})
        label->setTextFormat(Qt::PlainText);

    // Arrow, title and message, centred, top to bottom.
    auto place = [box](QLabel* label, int top) {
        const QSize size = label->sizeHint();
        label->setGeometry((box->width() - size.width()) / 2, top, size.width(), size.height());
        return top + size.height();
    };
    auto layout = [=] {
        int bottom = place(arrow, 10);
        bottom = place(titleLabel, bottom + 2);
        place(messageLabel, bottom + 10);
    };
    box->resize(title.startsWith(QStringLiteral("Step 2")) ? QSize(200, 100) : QSize(250, 100));
    layout();
    UIUtils::bounceAnimation(arrow)->start();
    return box;
}
