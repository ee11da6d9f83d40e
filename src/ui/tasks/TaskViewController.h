#pragma once

#include "platform/NotificationCenter.h"
#include "ui/kit/MainViewViewController.h"
#include "ui/tasks/LeftPaneView.h"

#include <QPointer>

class QSplitter;
class RightPaneView;
class SignInViewController;

// The Tasks page: the project list on the left and the selected project's tasks
// on the right, side by side with a divider the user drags between 225 and 400
// points. It presents the sign-in and add-project sheets for the list, hands the
// selected project to the task pane and closes the sign-in sheet once the
// sign-in has succeeded.
class TaskViewController : public MainViewViewController, public LeftPaneViewDelegate
{
    Q_OBJECT
public:
    static constexpr int leftPaneInitialWidth = 225;
    static constexpr int leftPaneMinimumWidth = 225;
    static constexpr int leftPaneMaximumWidth = 400;

    explicit TaskViewController(QWidget* parent = nullptr);
    ~TaskViewController() override;

    QSplitter* splitView() const { return m_splitView; }
    LeftPaneView* leftPane() const { return m_leftPane; }
    RightPaneView* rightPane() const { return m_rightPane; }
    // The sign-in sheet this page presented, while it is open.
    SignInViewController* signInVC() const;

    void handleLoginEvent();
    void updateAccountArea();

    // LeftPaneViewDelegate
    void leftPaneDidRequestSignIn() override;
    void leftPaneDidRequestAddProject() override;
    void leftPaneDidSelectProject(const QMProject& project) override;
    void leftPaneDidClearProject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupSplitView();
    // The sheet's parent window: this page's window once it is on screen.
    QWidget* sheetWindow();

    QPointer<SignInViewController> m_signInVC;
    QSplitter* m_splitView;
    LeftPaneView* m_leftPane;
    RightPaneView* m_rightPane;
    platform::NotificationCenter::Token m_loginObserver;
};
