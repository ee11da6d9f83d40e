/*
 * Builds the left pane of account area, project list and bottom bar, and keeps the list in step
 * with the store in use. Store switches, saves and deletions go through reloadList(), which
 * rereads the projects and remakes the rows; ProjectListState then decides which project is
 * selected and whether the delegate hears of it. The handlers share m_projects, m_projectIds,
 * whose positions match the rows, and m_shownProjectId, the project last reported to the delegate.
 * Layout passes also put up the first step of the guide when the list and the stored flags call
 * for it.
 */
#include "ui/tasks/LeftPaneView.h"

#include "platform/Anchors.h"
#include "platform/Console.h"
#include "platform/Fonts.h"
#include "platform/UserDefaults.h"
#include "services/NotificationNames.h"
#include "services/RealmManager.h"
#include "services/Theme.h"
#include "ui/kit/BouncePlayer.h"
#include "ui/kit/ControlStyles.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/TabOrder.h"
#include "ui/kit/UIUtils.h"
#include "ui/tasks/ProjectCollectionViewItem.h"
#include "ui/tasks/ProjectListState.h"
#include "ui/tasks/ProjectListView.h"
#include "ui/tasks/ProjectPaneAnchors.h"
#include "ui/tasks/TaskPageImages.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QTimer>

using platform::Anchor;
using platform::Anchors::make;
using platform::Console::print;

namespace {

constexpr int kListTop = 60;
constexpr int kListInset = 3;
constexpr int kListGapAboveBar = 20;
constexpr QSize kImportIconSize(18, 22);
constexpr int kImportInsetX = 15;
constexpr int kImportInsetY = 10;
constexpr QSize kInstructionSize(200, 100);

// The system's yellow, as the desktop shows it in each appearance.
QColor systemYellow()
{
    return Theme::themed("#FFD60A", "#FFCC00");
}

// Writes the alpha out as well, which QColor::name() drops by default; opaque black becomes
// "rgba(0, 0, 0, 1)".
QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

} // namespace

// The bar's widgets start without a parent, and setupBottomBar() puts them into the pane, which
// then owns them. Notifications are subscribed to last, so their handlers find the widgets built
// and the list read.
LeftPaneView::LeftPaneView(QWidget* parent)
    : QWidget(parent), m_buttonContainerView(new QWidget), m_buttonStackView(new QWidget), m_addButton(new QPushButton)
{
    setObjectName("LeftPaneView");
    setupUI();
    // Has to run before observeProjects() below: it resets m_notificationToken and would end an
    // observation started earlier.
    initLocalRealm();
    // A pane made while signed in shows the synced store: it follows that store's
    // changes from the start, not only from the next connection.
    if (RealmManager::shared().isSyncedStoreInUse())
        observeProjects();

    auto& center = platform::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(NotificationNames::firebaseAuthInitializationCompleted,
                                             [this](const QVariant& object) { firebaseDidInitialize(object); }));
    m_observers.push_back(
        center.addObserver(NotificationNames::localRealmInitializationCompleted, [this](const QVariant&) { initLocalRealm(); }));
    m_observers.push_back(
        center.addObserver(NotificationNames::connectedToCloudRealm, [this](const QVariant&) { cloudRealmDidInitialize(); }));
    m_observers.push_back(
        center.addObserver(NotificationNames::projectAddEdit, [this](const QVariant& object) { projectModified(object); }));
    m_observers.push_back(center.addObserver(NotificationNames::projectDeleted, [this](const QVariant&) { projectDeleted(); }));
}

LeftPaneView::~LeftPaneView()
{
    // The handlers hold a bare `this`, so the subscriptions are given up while the members they
    // use still exist.
    m_observers.clear();
    m_notificationToken.reset();
}

void LeftPaneView::setDelegate(LeftPaneViewDelegate* delegate)
{
    // A delegate that is also a QObject is watched through a QPointer, so delegate() returns null
    // once it has been destroyed. Any other delegate has to outlive the pane or be replaced before
    // it goes. Passing null ends in the second branch and simply means no delegate.
    if (auto* object = dynamic_cast<QObject*>(delegate)) {
        m_delegate = [alive = QPointer<QObject>(object), delegate]() { return alive ? delegate : nullptr; };
        return;
    }
    m_delegate = [delegate]() { return delegate; };
}

LeftPaneViewDelegate* LeftPaneView::delegate() const
{
    // Null before setDelegate() and after a watched delegate is gone, so callers ask anew for each
    // report and test the result.
    return m_delegate ? m_delegate() : nullptr;
}

// --- Building ---

void LeftPaneView::setupUI()
{
    m_background = Theme::themed("#222222", "#FFFFFF");
    const QColor textColor = Theme::themeTextColor();

    m_projectsCollectionView = new ProjectListView(this);
    m_projectsCollectionView->setObjectName("projectsCollectionView");
    // Both callbacks read m_projects at the moment the list asks, so m_projects has to be up to
    // date before reloadData() is called. With no results the list has no rows.
    m_projectsCollectionView->numberOfItems = [this] { return m_projects ? int(m_projects->size()) : 0; };
    m_projectsCollectionView->configureItem = [this](ProjectCollectionViewItem& item, int index) {
        configureItem(item, index);
    };
    connect(m_projectsCollectionView, &ProjectListView::itemSelected, this,
            [this](int index) { handleProjectSelection(index); });
    // Remade rows are new widgets with no place in the pane's tab order yet.
    connect(m_projectsCollectionView, &ProjectListView::rowsMade, this, &LeftPaneView::orderTabStops);
    // The clip view behind the rows carries the system yellow.
    QWidget* clipView = m_projectsCollectionView->viewport();
    clipView->setAutoFillBackground(true);
    QPalette clipPalette = clipView->palette();
    clipPalette.setColor(QPalette::Window, systemYellow());
    clipPalette.setColor(QPalette::Base, systemYellow());
    clipView->setPalette(clipPalette);

    // The import button does not exist yet, so replaceAccountView() leaves the tab order alone;
    // the call at the end of this method sets it.
    showSignInButton();
    setupBottomBar(textColor);
    // The list's bottom hangs on the bar's top, so the bar has to be in the pane first, which
    // setupBottomBar() has just seen to.
    make(m_projectsCollectionView, {Anchor::top(kListTop), Anchor::left(kListInset), Anchor::right(-kListInset),
                                    Anchor::bottom(-kListGapAboveBar).to(m_buttonStackView, Anchor::Attribute::Top)});
    orderTabStops();
}

void LeftPaneView::orderTabStops()
{
    // The account area, each project row with its pencil, "Add project", import.
    QList<QWidget*> parts;
    if (m_currentInterfaceView)
        parts << m_currentInterfaceView;
    // Rows come from the list as it stands now, so an order set before a reload says nothing about
    // the rows made by it.
    parts << m_projectsCollectionView->rows() << m_addButton << m_importButton;
    TabOrder::placeAfter(this, parts);
}

// "Add project" at the left, the import button in its container at the right.
void LeftPaneView::setupBottomBar(const QColor& textColor)
{
    m_addButton->setObjectName("addButton");
    m_addButton->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("icon_add_white"), QSize(14, 14), this, textColor)));
    m_addButton->setIconSize(QSize(14, 14));
    styleIconButton(m_addButton, QStringLiteral("Add project"));
    // The button is the bar left of the import button, its title where it always
    // was; a frame in the focus colour shows the keyboard on it.
    m_addButton->setStyleSheet(
        QStringLiteral("QPushButton { border: %1px solid transparent; border-radius: 5px; padding: 0 0 0 %2px;"
                       " background: transparent; color: %3; text-align: left; }"
                       "QPushButton:focus { border-color: %4; }")
            .arg(FocusRing::width)
            .arg(10 - FocusRing::width)
            .arg(textColor.name(), FocusRing::color().name()));
    connect(m_addButton, &QPushButton::clicked, this, &LeftPaneView::addButtonClicked);
    m_addButton->setAutoDefault(true); // Return and Enter press it, as Space does

    m_importButton = new QPushButton(m_buttonContainerView);
    m_importButton->setObjectName("importButton");
    m_importButton->setIcon(QIcon(TaskPageImages::pixmap(QStringLiteral("icon_import_white"), kImportIconSize, this, textColor)));
    m_importButton->setIconSize(kImportIconSize);
    // With an empty title the helper sets neither text nor accessible name, so the name is given
    // separately.
    styleIconButton(m_importButton, QString());
    m_importButton->setAccessibleName(tr("Import"));
    m_importButton->setFixedSize(kImportIconSize);
    connect(m_importButton, &QPushButton::clicked, this, &LeftPaneView::importButtonClicked);
    m_importButton->setAutoDefault(true);

    m_buttonContainerView->setObjectName("buttonContainerView");
    m_importSeparator = new QWidget(m_buttonContainerView);
    m_importSeparator->setObjectName("importSeparator");
    // The line has no style of its own: it is filled from its palette's Window colour, which
    // layoutPass() sets.
    m_importSeparator->setAutoFillBackground(true);

    m_buttonStackView->setObjectName("buttonStackView");
    m_buttonStackView->setParent(this);
    m_buttonStackView->setAttribute(Qt::WA_StyledBackground);
    m_addButton->setParent(m_buttonStackView);
    m_buttonContainerView->setParent(m_buttonStackView);
    // Needed for the fill as much as for the frame: the bar's background colour is set in the same
    // style sheet.
    showBarFrame(false);

    // The container is as large as the import button with its insets; the bar is
    // as high as the container.
    make(m_importButton, {Anchor::left(kImportInsetX), Anchor::right(-kImportInsetX), Anchor::top(kImportInsetY),
                          Anchor::bottom(-kImportInsetY)});
    // This comes to 18 + 2 * 15 = 48 wide and 22 + 2 * 10 = 42 high, and the bar takes the 42 as
    // its height. In a pane 250 wide that leaves 202 for "Add project".
    make(m_buttonContainerView, {Anchor::top(0), Anchor::right(0), Anchor::width(kImportIconSize.width() + 2 * kImportInsetX),
                                 Anchor::height(kImportIconSize.height() + 2 * kImportInsetY)});
    make(m_importSeparator, {Anchor::left(0), Anchor::top(0), Anchor::width(2), Anchor::matchHeight()});
    make(m_addButton, {Anchor::left(0), Anchor::top(0), Anchor::bottom(0),
                       Anchor::right(0).to(m_buttonContainerView, Anchor::Attribute::Left)});
    make(m_buttonStackView, {Anchor::left(0), Anchor::right(0), Anchor::bottom(0),
                             Anchor::matchHeight().to(m_buttonContainerView, Anchor::Attribute::Height)});
}

void LeftPaneView::styleIconButton(QPushButton* button, const QString& title)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(platform::Fonts::system(12));
    // Two no-break spaces keep the title clear of the icon.
    button->setText(title.isEmpty() ? QString() : QStringLiteral("\u00A0\u00A0") + title);
    // The accessible name is the bare title, without the spaces put before the visible text.
    if (!title.isEmpty())
        button->setAccessibleName(title);
    button->setStyleSheet(ControlStyles::borderlessTextButton(Theme::themeTextColor().name()));
}

void LeftPaneView::showBarFrame(bool shown)
{
    const QColor fill = Theme::taskPaneFillColor();
    const QString border = shown ? QStringLiteral("border: 2px solid %1; border-radius: 5px;").arg(OnboardingGuide::red().name())
                                 : QStringLiteral("border: none;");
    // The selector names the bar itself, so the border does not spread to the buttons inside it.
    // The whole sheet is written each time, because setting one discards the last.
    m_buttonStackView->setStyleSheet(
        QStringLiteral("#buttonStackView { background-color: %1; %2 }").arg(cssColor(fill), border));
    m_buttonStackView->setProperty("guideFrame", shown);
}

void LeftPaneView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_background);
}

// --- Layout ---

void LeftPaneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPass();
}

void LeftPaneView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutPass();
}

// The window coming back to the front (a sheet closed) is a new layout pass.
void LeftPaneView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the gain
    // counts here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        layoutPass();
}

void LeftPaneView::layoutPass()
{
    auto& defaults = platform::UserDefaults::standard();
    // Runs on each pass, so the step can appear as soon as the row count or a flag changes. A pass
    // never takes the step down; that is left to removeTaskOverlay().
    if (ProjectListState::showsAddProjectStep(m_projectsCollectionView->itemCount(),
                                              defaults.boolValue(GuideFlags::isFinishedGuide),
                                              defaults.boolValue(GuideFlags::isShowingStep1)))
        showAddProjectOverlay();

    // One 2-point line at the left edge of the import button's container.
    QPalette separatorPalette = m_importSeparator->palette();
    // The colour is read anew on each pass, so the line takes up a changed theme colour at the
    // next one.
    separatorPalette.setColor(QPalette::Window, Theme::separatorColor());
    m_importSeparator->setPalette(separatorPalette);
    m_importSeparator->raise();
}

// --- The first guide step ---

void LeftPaneView::showAddProjectOverlay()
{
    showBarFrame(true);
    // Layout passes are frequent, so a box already in the pane is kept, and its arrow goes on
    // bouncing without a restart.
    if (m_instructionView && m_instructionView->parentWidget() == this)
        return;
    delete m_instructionView;
    m_instructionView = makeAddProjectInstructionBox();
    m_instructionView->setParent(this);
    // The box stands 10 points above the bar and 5 in from its left edge, so its down arrow points
    // towards "Add project".
    make(m_instructionView, {Anchor::left(5).to(m_buttonStackView), Anchor::bottom(-10).to(m_buttonStackView, Anchor::Attribute::Top),
                             Anchor::width(kInstructionSize.width()), Anchor::height(kInstructionSize.height())});
    m_instructionView->raise();
    m_instructionView->show();
}

// The box is returned without a parent, and the caller has to give it one or delete it.
QWidget* LeftPaneView::makeAddProjectInstructionBox()
{
    auto* box = new QFrame;
    // The style sheet selects by this name; QLabel is a QFrame as well, and the border must not
    // land on the labels.
    box->setObjectName("instructionView");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#instructionView { border: 2px solid %1; border-radius: 5px; background-color: %2; }")
                           .arg(OnboardingGuide::red().name(), Theme::themeBackgroundColor().name()));
    box->setFixedSize(kInstructionSize);

    // Each label centred, below the one before it.
    auto makeLabel = [box](const QString& text, double size, const Anchor& top) {
        auto* label = new QLabel(text, box);
        label->setTextFormat(Qt::PlainText);
        UIUtils::styleLabel(label, OnboardingGuide::red(), size);
        make(label, {top, ProjectPaneAnchors::centredX()});
        return label;
    };
    // The labels form a chain: the first sits 10 below the box's top, the hint 2 below the first,
    // the arrow 10 below the hint. A taller label therefore pushes down those after it.
    QLabel* step = makeLabel(QStringLiteral("Step 1/3:"), 12, Anchor::top(10));
    QLabel* hint = makeLabel(QStringLiteral("Click here to add a project!"), 14, Anchor::top(2).to(step, Anchor::Attribute::Bottom));
    QLabel* arrow = makeLabel(QStringLiteral("\u2193"), 20, Anchor::top(10).to(hint, Anchor::Attribute::Bottom));
    step->setObjectName("stepLabel");
    hint->setObjectName("hintLabel");
    arrow->setObjectName("arrowLabel");
    QParallelAnimationGroup* bounce = UIUtils::bounceAnimation(arrow);
    bounce->setObjectName("bouncingArrow");
    BouncePlayer::play(bounce);
    return box;
}

void LeftPaneView::removeTaskOverlay()
{
    showBarFrame(false);
    delete m_instructionView;
}

// --- Buttons ---

void LeftPaneView::addButtonClicked()
{
    print("Add button clicked");
    // The step goes before the delegate is asked, so it is out of the way of whatever the delegate
    // opens. A later layout pass puts it back if the list and flags still call for it.
    removeTaskOverlay();
    if (LeftPaneViewDelegate* d = delegate())
        d->leftPaneDidRequestAddProject();
}

void LeftPaneView::importButtonClicked()
{
    print("Import button clicked");
}

// --- The list ---

void LeftPaneView::configureItem(ProjectCollectionViewItem& item, int index)
{
    if (!m_projects)
        return;
    // A project that can't be read costs only its own row: the item is configured without a
    // project, and the error does not reach the list.
    try {
        item.project = m_projects->at(index);
    } catch (const store::StoreError&) {
        item.project.reset();
    }
    item.configure();
}

void LeftPaneView::readProjects()
{
    // Both are emptied first, so with no store open the pane shows an empty list, not the projects
    // of the last one.
    m_projects.reset();
    m_projectIds.clear();
    if (const auto& realm = RealmManager::shared().realm) {
        try {
            m_projects = realm->objects<QMProject>();
            m_projects->forEach([this](const QMProject& project) {
                print("Project: " + project.name.value_or(QString()) + " (" + project.oldId.value_or(QString()) + ")");
                // A project without an id still adds an empty string. Skipping it would shift the
                // later ids: with the second of three left out, index 1 would name the third row's
                // project.
                m_projectIds.append(project.oldId.value_or(QString()));
            });
        } catch (const store::StoreError& error) {
            print("Error reading projects: " + error.description());
            // A failure partway leaves some ids already added, so both are dropped together and
            // the row count can't disagree with the ids.
            m_projects.reset();
            m_projectIds.clear();
        }
    }
}

// Brings rows and selection up to date and hands the decision back, without clearing the shown
// project or applying `report`. Callers either pass the result to applyReselection() or ask
// ProjectListState again with a rule for their own event.
ProjectListState::Reselection LeftPaneView::reloadList()
{
    readProjects();
    m_projectsCollectionView->reloadData();
    const ProjectListState::Reselection next = ProjectListState::afterReload(m_shownProjectId, m_projectIds);
    if (next.select)
        m_projectsCollectionView->selectItem(*next.select);
    else
        m_projectsCollectionView->deselectAll();
    layoutPass();
    return next;
}

// Three outcomes: without `report` nothing happens; with a row to select, it is selected and
// reported like a click; with no row, the shown project is forgotten and the delegate is told to
// clear.
void LeftPaneView::applyReselection(const ProjectListState::Reselection& next)
{
    if (!next.report)
        return;
    if (next.select) {
        m_projectsCollectionView->selectItem(*next.select);
        handleProjectSelection(*next.select);
        return;
    }
    // Forgotten before the delegate is called, so a reload started from within that call no longer
    // looks for the old project.
    m_shownProjectId.reset();
    if (LeftPaneViewDelegate* d = delegate())
        d->leftPaneDidClearProject();
}

void LeftPaneView::reloadProjects()
{
    applyReselection(reloadList());
}

void LeftPaneView::selectFirstProject()
{
    // When queued, this runs later than the reload that asked for it, and the list may be empty by
    // then.
    if (m_projectsCollectionView->itemCount() < 1)
        return;
    m_projectsCollectionView->selectItem(0);
    handleProjectSelection(0);
}

void LeftPaneView::queueSelectFirstProject()
{
    // In the constructor this gives the creator time to call setDelegate() before the project is
    // reported. With the pane as context the call is dropped if the pane is destroyed first.
    QTimer::singleShot(0, this, [this] { selectFirstProject(); });
}

void LeftPaneView::handleProjectSelection(std::optional<int> index)
{
    // A missing index, missing results or a failed read leaves m_shownProjectId as it was and the
    // delegate uncalled.
    if (!index || !m_projects)
        return;
    std::optional<QMProject> project;
    try {
        project = m_projects->at(*index);
    } catch (const store::StoreError&) {
        return;
    }
    // A project without an id is remembered as an empty string, which differs from no value,
    // meaning that none is shown. It is set before the delegate is called, so a reload from within
    // that call already sees the new project.
    m_shownProjectId = project->oldId.value_or(QString());
    if (LeftPaneViewDelegate* d = delegate())
        d->leftPaneDidSelectProject(*project);
}

void LeftPaneView::initLocalRealm()
{
    // The local store is in use again: a synced store's projects are no longer watched.
    m_notificationToken.reset();
    followStoreSwitch();
    // The local store goes with the signed-out look; a signed-in user is shown once
    // firebaseDidInitialize() receives one.
    showSignInButton();
}

void LeftPaneView::cloudRealmDidInitialize()
{
    // The list is read here because the observation's first callback only prints; it would not
    // fill the rows.
    followStoreSwitch();
    observeProjects();
}

// The first project of the new store is reported once the handler has returned.
void LeftPaneView::followStoreSwitch()
{
    reloadList();
    // Decides by the rule for a store switch, with the ids just read; the answer reloadList() gave
    // is left unused.
    const ProjectListState::Reselection next = ProjectListState::afterDeletionOrStoreSwitch(m_shownProjectId, m_projectIds);
    if (next.select)
        queueSelectFirstProject();
    else
        applyReselection(next);
}

void LeftPaneView::observeProjects()
{
    // An earlier observation ends even if no store is open now, in which case nothing is watched.
    m_notificationToken.reset();
    const auto& realm = RealmManager::shared().realm;
    if (!realm)
        return;
    // The callback may outlive the pane, so it holds a guarded pointer and not `this`.
    QPointer<LeftPaneView> self(this);
    try {
        m_notificationToken = realm->objects<QMProject>().observe(
            [self](const store::ObservedChange& change, const store::Results<QMProject>&) {
                switch (change.kind) {
                case store::ObservedChange::Kind::Initial:
                    print("Initial");
                    break;
                // A change in the store takes the same road as a save in the app: the notification
                // comes back to projectModified(), here without an object.
                case store::ObservedChange::Kind::Update:
                    if (self)
                        platform::NotificationCenter::defaultCenter().post(NotificationNames::projectAddEdit);
                    break;
                case store::ObservedChange::Kind::Error:
                    print("Error observing project changes: " + (change.error ? change.error->description() : QString()));
                    break;
                }
            });
    } catch (const store::StoreError& error) {
        print("Error observing project changes: " + error.description());
    }
}

void LeftPaneView::projectModified(const QVariant& object)
{
    reloadList();
    std::optional<QString> savedId;
    // Stays empty for a change reported by the store, which names no project, and for a saved
    // project without an id.
    if (object.metaType() == QMetaType::fromType<QMProject>())
        savedId = object.value<QMProject>().oldId;
    applyReselection(ProjectListState::afterProjectSaved(savedId, m_shownProjectId, m_projectIds));
}

void LeftPaneView::projectDeleted()
{
    // The rows are reread first, so the rule below looks for the shown project among those that
    // remain. Unlike a store switch, the outcome is reported at once and not queued.
    reloadList();
    applyReselection(ProjectListState::afterDeletionOrStoreSwitch(m_shownProjectId, m_projectIds));
}
