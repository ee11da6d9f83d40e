#pragma once

#include "platform/NotificationCenter.h"
#include "platform/PersistentContainer.h"
#include "platform/Updater.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class MainWindow;

// The application delegate: registers the defaults and fonts, runs the launch
// sequence, takes the sign-in redirect, and decides at quit time whether the
// program may end (saving its small persistent container).
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    enum class TerminateReply { Now, Cancel };

    // Registers the defaults and the bundle's fonts. A missing or unreadable font
    // file is fatal: `startupFailure()` then holds the message to end with.
    AppDelegate();
    ~AppDelegate() override;

    const std::optional<QString>& startupFailure() const { return m_startupFailure; }

    // Steps 1 to 3 at once; the rest once the main window (if set) has shown
    // its first frame.
    void applicationDidFinishLaunching();
    // The alert for a local store that could not be opened, if it was not.
    void reportRefusedLocalStore();
    // Run once the launch has returned: the refused store's explanation first,
    // then, once it is closed, the notification question, so one never covers the other.
    void presentStartUpAlerts();
    // The same alert whenever the store is refused after it opened (the check
    // of its file found damage).
    void reportLocalStoreRefusals();
    // The redirect URL (or any text) handed over by the URL event router.
    void handleUrlEvent(const QString& text);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate() {}
    void saveAction();

    // Every way out goes through here: runs the quit-time save and quits unless it was cancelled.
    // Answers whether the program is quitting.
    bool requestQuit();

    void setMainWindow(MainWindow* window);
    platform::Updater* updater() const { return m_updater.get(); }
    // Created on first use; null when it cannot be loaded (a read-only data
    // directory, a full disk), which is written to the system log.
    platform::PersistentContainer* persistentContainer();
    // Replaces the container (tests).
    void setPersistentContainer(std::unique_ptr<platform::PersistentContainer> container);
    // What quitting does once allowed (tests replace it).
    void setQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

    static AppDelegate* current();

private:
    void launchAfterFirstFrame();
    void askForNotifications();
    // Registers this executable with the desktop for the sign-in redirect's scheme; prints what it did.
    static void registerRedirectScheme();

    std::unique_ptr<platform::Updater> m_updater;
    std::unique_ptr<platform::PersistentContainer> m_persistentContainer;
    std::optional<QString> m_startupFailure;
    MainWindow* m_mainWindow = nullptr;
    std::function<void()> m_quit;
    platform::NotificationCenter::Token m_deletionResume;
    bool m_quitting = false;
    // The refusal is explained once; a notification question asked meanwhile waits for it.
    bool m_refusalReported = false;
    bool m_refusalOpen = false;
    bool m_questionWaiting = false;
};
