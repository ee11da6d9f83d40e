#pragma once

// What the project list, its rows and sheets need around them in a test, beyond
// the task views' fixture (a fresh store, fake alerts, clean user defaults): a
// hosted authentication client whose user and sign-out a test sets, and a
// recorder of the notifications the screens post.

#include "TasksTestSupport.h"
#include "support/AccessibilityChecks.h"

#include "cloud/HostedAuth.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/NotificationNames.h"
#include "ui/tasks/LeftPaneView.h"
#include "ui/tasks/ProjectListState.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

namespace testsupport {

// A left click at a point of the widget, as the window system delivers it.
inline void click(QWidget* widget, const QPoint& at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Typed text, key by key, to the widget.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A key press and release sent to the widget.
inline void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class AccountAuth final : public cloud::HostedAuth
{
public:
    std::optional<cloud::AuthUser> currentUser() const override { return user; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        completion(std::nullopt, QStringLiteral("no token here"));
    }
    void signIn(const cloud::GoogleCredential&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(std::nullopt);
    }
    std::optional<QString> signOut() override
    {
        ++signOutCalls;
        if (signOutError)
            return signOutError;
        user.reset();
        return std::nullopt;
    }
    ListenerHandle addStateDidChangeListener(StateListener) override { return ++m_next; }
    void removeStateDidChangeListener(ListenerHandle) override {}

    std::optional<cloud::AuthUser> user;
    std::optional<QString> signOutError;
    int signOutCalls = 0;

private:
    int m_next = 0;
};

// The delegate's side of the project list, as a log.
class RecordingDelegate : public LeftPaneViewDelegate
{
public:
    void leftPaneDidRequestSignIn() override { calls << "signIn"; }
    void leftPaneDidRequestAddProject() override { calls << "addProject"; }
    void leftPaneDidSelectProject(const QMProject& project) override { calls << "select:" + project.name.value_or("?"); }
    void leftPaneDidClearProject() override { calls << "clear"; }
    QStringList calls;
};

class ProjectPageFixture : public taskstest::TasksFixture
{
protected:
    void SetUp() override
    {
        TasksFixture::SetUp();
        alerts->answer = 0;
        auto owned = std::make_unique<AccountAuth>();
        auth = owned.get();
        cloud::HostedAuth::setAuth(std::move(owned));
        for (const QString& name : {NotificationNames::projectAddEdit, NotificationNames::projectDeleted,
                                    NotificationNames::didSignInNotification})
            observers.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [this, name](const QVariant& object) { posted.append({name, object}); }));
    }

    void TearDown() override
    {
        observers.clear();
        closeSheets();
        cloud::HostedAuth::setAuth(nullptr);
        TasksFixture::TearDown();
    }

    static void closeSheets()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w))
                delete dialog;
        processEventsFor(20);
    }

    // The sheets now open, by content class.
    template <class T>
    static QList<T*> openSheets()
    {
        QList<T*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                found += dialog->findChildren<T*>();
        return found;
    }

    QStringList postedNames() const
    {
        QStringList names;
        for (const auto& [name, object] : posted)
            names << name;
        return names;
    }

    QString addProject(const QString& name) { return *manager().addProject(name)->oldId; }

    AccountAuth* auth = nullptr;
    QList<std::pair<QString, QVariant>> posted;
    std::vector<platform::NotificationCenter::Token> observers;
};

} // namespace testsupport
