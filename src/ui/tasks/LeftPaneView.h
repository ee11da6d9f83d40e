#pragma once

#include "cloud/HostedAuth.h"
#include "models/QMProject.h"
#include "platform/NotificationCenter.h"
#include "store/Results.h"
#include "ui/tasks/ProjectListState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QToolButton;
class ProjectListView;
class ProjectCollectionViewItem;

// What the project list asks of the page that holds it.
class LeftPaneViewDelegate
{
public:
    virtual ~LeftPaneViewDelegate() = default;
    virtual void leftPaneDidRequestSignIn() = 0;
    virtual void leftPaneDidRequestAddProject() = 0;
    virtual void leftPaneDidSelectProject(const QMProject& project) = 0;
    // The shown project is gone and no other is left: show no project.
    virtual void leftPaneDidClearProject() = 0;
};

// The left pane of the Tasks page: the account area, the list of the projects
// of the store in use, and a bottom bar with "Add project" and the import
// button. It follows the store and the sign-in state, keeps one project
// selected and reports every selection to its delegate. While the list is empty
// it shows the first step of the onboarding guide.
class LeftPaneView : public QWidget
{
    Q_OBJECT
public:
    explicit LeftPaneView(QWidget* parent = nullptr);
    ~LeftPaneView() override;

    // Held weakly: a delegate that is a QObject is forgotten when it goes.
    void setDelegate(LeftPaneViewDelegate* delegate);
    LeftPaneViewDelegate* delegate() const;

    ProjectListView* projectsCollectionView() const { return m_projectsCollectionView; }
    QWidget* buttonContainerView() const { return m_buttonContainerView; }
    QWidget* buttonStackView() const { return m_buttonStackView; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* importButton() const { return m_importButton; }
    QWidget* instructionView() const { return m_instructionView; }
    QWidget* currentInterfaceView() const { return m_currentInterfaceView; }
    const std::optional<store::Results<QMProject>>& projects() const { return m_projects; }
    bool isObservingProjects() const { return m_notificationToken.has_value(); }
    // The project last reported to the delegate, by oldId.
    const std::optional<QString>& shownProjectId() const { return m_shownProjectId; }

    void reloadProjects();
    void selectFirstProject();
    void handleProjectSelection(std::optional<int> index);
    void observeProjects();
    void showAddProjectOverlay();
    void removeTaskOverlay();

    // Account area.
    void showSignInButton();
    void showSignedInUser(const std::optional<cloud::AuthUser>& user);
    QMenu* makeAccountMenu();
    void signOutClicked();

    // One layout pass: the first guide step and the import separator's colour
    // (the frames follow the pane by themselves).
    void layoutPass();

public slots:
    void addButtonClicked();
    void importButtonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupUI();
    void initLocalRealm();
    void cloudRealmDidInitialize();
    void projectModified(const QVariant& object);
    void projectDeleted();
    void firebaseDidInitialize(const QVariant& object);
    void signInButtonClicked();
    void dotsButtonClicked();
    void queueSelectFirstProject();
    void followStoreSwitch();
    // The projects of the store in use, in list order (none when it cannot be read).
    void readProjects();
    // Reads the projects again and shows them, the shown one keeping its row; says what to report.
    ProjectListState::Reselection reloadList();
    // Selects the decided row and tells the delegate, when the decision says so.
    void applyReselection(const ProjectListState::Reselection& next);
    void configureItem(ProjectCollectionViewItem& item, int index);
    // Tab goes through the pane as it reads, top to bottom.
    void orderTabStops();
    void setupBottomBar(const QColor& textColor);
    // The account area's view, anchored below the pane's top with its left edge at left.
    void replaceAccountView(QWidget* view, int left);
    void styleIconButton(QPushButton* button, const QString& title);
    QWidget* makeAddProjectInstructionBox();
    void showBarFrame(bool shown);

    ProjectListView* m_projectsCollectionView = nullptr;
    QWidget* m_buttonContainerView;
    QWidget* m_buttonStackView;
    QPushButton* m_addButton;
    QPushButton* m_importButton = nullptr;
    QWidget* m_importSeparator = nullptr;
    // Answers the delegate while it is alive, null once a QObject delegate is gone.
    std::function<LeftPaneViewDelegate*()> m_delegate;
    std::optional<store::ObserverToken> m_notificationToken;
    QPointer<QWidget> m_instructionView;
    QPointer<QWidget> m_currentInterfaceView;
    std::optional<store::Results<QMProject>> m_projects;
    QStringList m_projectIds; // oldId of each listed project, in list order
    std::optional<QString> m_shownProjectId;
    QColor m_background;
    std::vector<platform::NotificationCenter::Token> m_observers;
};
