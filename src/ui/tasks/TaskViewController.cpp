/*
 * Builds the Tasks page from two panes in a splitter and passes events between them. The left pane
 * reports to this object as its delegate: a selected project goes on to the right pane, and
 * requests for sign-in or a new project open sheets. The sign-in notification closes the sign-in
 * sheet, and showing the page refreshes the account area once Firebase is configured.
 */
#include "ui/tasks/TaskViewController.h"

#include "app/MainStoryboard.h"
#include "cloud/HostedAuth.h"
#include "platform/Console.h"
#include "platform/Sheet.h"
#include "platform/Storyboard.h"
#include "services/NotificationNames.h"
#include "services/SessionManager.h"
#include "services/Theme.h"
#include "ui/signin/SignInViewController.h"
#include "ui/tasks/AddProjectViewController.h"
#include "ui/tasks/RightPaneView.h"

#include <QSplitter>

using platform::Console::print;

TaskViewController::TaskViewController(QWidget* parent)
    : MainViewViewController(parent), m_splitView(new QSplitter(Qt::Horizontal)), m_leftPane(new LeftPaneView),
      m_rightPane(new RightPaneView)
{
    setObjectName("TaskViewController");
    setupSplitView();
    // Before the list's queued first selection runs, so that report reaches the page.
    m_leftPane->setDelegate(this);
    m_loginObserver = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::didSignInNotification, [this](const QVariant&) { handleLoginEvent(); });
}

TaskViewController::~TaskViewController()
{
    // The panes are destroyed by the QWidget base, after this class's own part is gone, so the
    // list must lose its delegate here or it could call into a half-destroyed page.
    m_leftPane->setDelegate(nullptr);
}

SignInViewController* TaskViewController::signInVC() const
{
    return m_signInVC;
}

void TaskViewController::setupSplitView()
{
    // The splitter belongs to the page and takes over both panes when they are added, so nothing
    // here deletes them.
    m_splitView->setParent(this);
    m_splitView->setObjectName("splitView");
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    m_splitView->addWidget(m_leftPane);
    m_splitView->addWidget(m_rightPane);
    // A thin divider line; a palette rather than a style sheet, which would restyle both panes.
    QSplitterHandle* divider = m_splitView->handle(1);
    // Handle 1 is the one between the two panes; Qt keeps handle 0 hidden. The Window colour is
    // painted only with the background fill switched on.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Theme::separatorColor());
    divider->setPalette(dividerPalette);
    m_leftPane->setMinimumWidth(leftPaneMinimumWidth);
    m_leftPane->setMaximumWidth(leftPaneMaximumWidth);
    // A change of the window's size goes to the task pane; the list keeps its width.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // A page 1000 wide gives 225 and 775; qMax keeps the second size from going negative while the
    // page is still narrower than the list.
    m_splitView->setSizes({leftPaneInitialWidth, qMax(0, width() - leftPaneInitialWidth)});
    m_splitView->setGeometry(rect());
}

void TaskViewController::resizeEvent(QResizeEvent* event)
{
    MainViewViewController::resizeEvent(event);
    m_splitView->setGeometry(rect());
}

void TaskViewController::showEvent(QShowEvent* event)
{
    MainViewViewController::showEvent(event);
    if (SessionManager::shared()._isFirebaseConfigured)
        updateAccountArea();
}

void TaskViewController::handleLoginEvent()
{
    print("handleLoginEvent.");
    // The QPointer turns null by itself when the sheet is destroyed, so a sheet the user has
    // already closed is not dismissed again.
    if (m_signInVC) {
        platform::Sheet::dismiss(m_signInVC);
        m_signInVC = nullptr;
    }
}

void TaskViewController::updateAccountArea()
{
    if (const std::optional<cloud::AuthUser> user = cloud::HostedAuth::auth().currentUser())
        m_leftPane->showSignedInUser(user);
    else
        m_leftPane->showSignInButton();
}

QWidget* TaskViewController::sheetWindow()
{
    return isVisible() ? window() : nullptr;
}

void TaskViewController::leftPaneDidRequestSignIn()
{
    std::unique_ptr<QWidget> controller = MainStoryboard::main().instantiateController(QStringLiteral("SignInViewControllerID"));
    auto* sheet = dynamic_cast<SignInViewController*>(controller.get());
    if (!sheet)
        return;
    // Released only after the cast has succeeded; on the early return above, the unique_ptr still
    // deletes the widget.
    controller.release();
    m_signInVC = sheet;
    platform::Sheet::present(sheet, sheetWindow(), SignInViewController::contentSize);
}

void TaskViewController::leftPaneDidRequestAddProject()
{
    AddProjectViewController* sheet = AddProjectViewController::present(std::nullopt, sheetWindow());
    // The sheet gone (saved or closed) is a new layout pass of the list: the
    // first guide step comes back while there is still no project.
    if (sheet)
        connect(sheet, &QObject::destroyed, m_leftPane, &LeftPaneView::layoutPass);
}

void TaskViewController::leftPaneDidSelectProject(const QMProject& project)
{
    print("Project selected: " + project.name.value_or(QString()));
    m_rightPane->showProject(project);
}

void TaskViewController::leftPaneDidClearProject()
{
    m_rightPane->showNoProject();
}
