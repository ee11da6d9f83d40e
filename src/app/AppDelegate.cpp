#include "app/AppDelegate.h"

#include "app/DefaultsSetup.h"
#include "app/MainWindow.h"
#include "cloud/HostedAuth.h"
#include "cloud/HostedServices.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/DesktopRegistration.h"
#include "platform/FirstFrame.h"
#include "platform/InstallationSettings.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "services/GCorvane.h"
#include "services/NotificationNames.h"
#include "services/PomodoroTimerManager.h"
#include "services/RealmManager.h"
#include "services/SessionManager.h"
#include "ui/settings/AccountDeletion.h"
#include "ui/tasks/OnboardingGuide.h"

#include <QApplication>
#include <QPointer>
#include <QUrl>

#include <utility>


using platform::Console::print;

namespace {
AppDelegate* g_delegate = nullptr;
}

AppDelegate* AppDelegate::current()
{
    return g_delegate;
}

AppDelegate::AppDelegate() : m_quit([] { QCoreApplication::quit(); })
{
    g_delegate = this;
    m_updater.reset();
    m_persistentContainer.reset();
    platform::UserDefaults::standard().registerDefaults({{GuideFlags::isShowingStep1, true}});
    m_startupFailure = DefaultsSetup::registerFonts();
}

AppDelegate::~AppDelegate()
{
    if (g_delegate == this)
        g_delegate = nullptr;
}

void AppDelegate::setMainWindow(MainWindow* window)
{
    m_mainWindow = window;
    if (window)
        window->setCloseHandler([this] { return requestQuit(); });
}

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. The store, and the default settings.
    auto& realmManager = RealmManager::shared();
    realmManager.createDefaultSettingsIfNeeded();
    reportLocalStoreRefusals();

    // 2. The hosted services, once per process.
    auto& session = SessionManager::shared();
    if (!session._isFirebaseConfigured) {
        cloud::configureHostedServices();
        session._isFirebaseConfigured = true;
    }
    realmManager.setSignedInEmailProvider([]() -> std::optional<QString> {
        const auto user = cloud::HostedAuth::auth().currentUser();
        return user ? user->email : std::nullopt;
    });

    // 3. The state listener, kept for the life of the process. Its first call
    // says who is signed in since the last run: a sign-out that run ended in is
    // finished before anything else.
    cloud::HostedAuth::auth().addStateDidChangeListener([first = std::make_shared<bool>(true)](
                                                            const std::optional<cloud::AuthUser>& user) {
        if (std::exchange(*first, false))
            SessionManager::shared().resumeAfterLaunch();
        if (!user || !cloud::HostedAuth::auth().currentUser())
            return;
        platform::NotificationCenter::defaultCenter().post(NotificationNames::firebaseAuthInitializationCompleted,
                                                           QVariant::fromValue(*user));
        SessionManager::shared().startSession();
    });

    // An account deletion that the last run left queued ends once the
    // deleted user's synced store has opened again.
    m_deletionResume = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::connectedToCloudRealm, [](const QVariant&) { AccountDeletion::resumeIfPending(); });

    // The rest talks to the desktop and its services (desktop registration,
    // keychain, status notifier watcher, notification service, update feed):
    // it waits for the main window's first frame, so as not to delay it.
    platform::FirstFrame::whenShown(m_mainWindow, [self = QPointer<AppDelegate>(this)] {
        if (self)
            self->launchAfterFirstFrame();
    });
}

void AppDelegate::launchAfterFirstFrame()
{
    // 4. URL events arrive through the URL event router (see main()); the
    // desktop must know that the redirect's scheme belongs to this executable.
    registerRedirectScheme();

    // 5 and 6. The Google authorization, restored from the keychain.
    auto& google = GCorvane::shared();
    google.appendScope("email");
    google.restoreAuthorization();

    // 7. The status item.
    PomodoroTimerManager::shared().setupStatusItem();

    // 8. Notification permission, after this method has returned (and after a
    // refused store was explained).
    platform::MainQueue::async([this] { presentStartUpAlerts(); });

    // 9.
    print("App Path: " + platform::Bundle::applicationPath());

    // 10. The updater.
    m_updater = std::make_unique<platform::Updater>(
        QUrl(platform::InstallationSettings::installation().string("updateFeed")), QCoreApplication::applicationVersion());
    if (const auto error = m_updater->start())
        print("Updater failed to start: " + *error);
}

void AppDelegate::reportLocalStoreRefusals()
{
    // A refusal at open is explained by presentStartUpAlerts(); this one
    // covers the check of the file that finds damage after it opened.
    RealmManager::shared().setLocalStoreRefusedHandler([self = QPointer<AppDelegate>(this)] {
        if (self)
            self->reportRefusedLocalStore();
    });
}

void AppDelegate::reportRefusedLocalStore()
{
    const auto& failure = RealmManager::shared().localStoreFailure();
    if (!failure || m_refusalReported)
        return;
    m_refusalReported = true;
    // Without it the window looks as usual while nothing typed is kept.
    platform::Alert alert;
    alert.style = platform::Alert::Style::Warning;
    alert.messageText = QStringLiteral("Quillmere could not open its data file");
    alert.informativeText = QStringLiteral("The file \"") + RealmManager::localConfiguration().path
        + QStringLiteral("\" was refused: ") + failure->description()
        + QStringLiteral("\n\nChanges you make now will not be kept. The file has been left as it is.");
    alert.buttons = {QStringLiteral("OK")};
    m_refusalOpen = true;
    alert.runModal();
    m_refusalOpen = false;
    if (m_questionWaiting) {
        m_questionWaiting = false;
        askForNotifications();
    }
}

void AppDelegate::presentStartUpAlerts()
{
    // The explanation is modal: the question is asked only once it was closed.
    reportRefusedLocalStore();
    if (m_refusalOpen) {
        // The later refusal's alert is open and this ran inside its loop.
        m_questionWaiting = true;
        return;
    }
    askForNotifications();
}

void AppDelegate::askForNotifications()
{
    platform::UserNotificationCenter::current().requestAuthorization([](bool granted, std::optional<QString>) {
        print(granted ? "Notification permission granted." : "Notification permission denied.");
    });
}

void AppDelegate::registerRedirectScheme()
{
    const QString scheme = QUrl(GCorvane::Settings::fromInstallation().redirectUri()).scheme();
    if (scheme.isEmpty())
        return; // no client id: the sign-in says so when it is tried
    const platform::DesktopRegistration registration(QGuiApplication::desktopFileName() + ".desktop", platform::Bundle::applicationPath(),
                                                     scheme, platform::Bundle::resourcePath("quillmere.desktop"));
    registration.registerInBackground(QCoreApplication::instance(), [](const platform::DesktopRegistration::Result& result) {
        if (!result.message.isEmpty())
            print(result.message);
    });
}

void AppDelegate::handleUrlEvent(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return;
    GCorvane::shared().resumeAuthorizationFlow(url);
}

platform::PersistentContainer* AppDelegate::persistentContainer()
{
    if (!m_persistentContainer) {
        try {
            m_persistentContainer = std::make_unique<platform::PersistentContainer>("Quillmere");
        } catch (const std::exception& e) {
            // It holds none of the program's records: quitting and saving go on without it.
            platform::SystemLog::write("Unresolved error " + QString::fromUtf8(e.what()));
            return nullptr;
        }
    }
    return m_persistentContainer.get();
}

void AppDelegate::setPersistentContainer(std::unique_ptr<platform::PersistentContainer> container)
{
    m_persistentContainer = std::move(container);
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    platform::PersistentContainer* container = persistentContainer();
    if (!container)
        return TerminateReply::Now; // nothing of it to save
    auto& context = *container;
    if (!context.commitEditing()) {
        platform::SystemLog::write(QString(metaObject()->className()) + " unable to commit editing to terminate");
        return TerminateReply::Cancel;
    }
    if (!context.hasChanges())
        return TerminateReply::Now;
    const auto error = context.save();
    if (!error)
        return TerminateReply::Now;
    // No error presentation recovers here; ask the user.
    platform::Alert alert;
    alert.messageText = QObject::tr("Could not save changes while quitting. Quit anyway?");
    alert.informativeText = QObject::tr("Quitting now will lose any changes you have made since the last successful save");
    alert.buttons = {QObject::tr("Quit anyway"), QObject::tr("Cancel")};
    return alert.runModal() == 1 ? TerminateReply::Cancel : TerminateReply::Now;
}

void AppDelegate::saveAction()
{
    platform::PersistentContainer* container = persistentContainer();
    if (!container)
        return;
    auto& context = *container;
    if (!context.commitEditing())
        platform::SystemLog::write(QString(metaObject()->className()) + " unable to commit editing before saving");
    if (context.hasChanges()) {
        if (const auto error = context.save()) {
            platform::Alert alert;
            alert.messageText = "The changes could not be saved.";
            alert.informativeText = *error;
            alert.runModal();
        }
    }
}

bool AppDelegate::requestQuit()
{
    if (m_quitting)
        return true;
    if (applicationShouldTerminate() == TerminateReply::Cancel)
        return false;
    m_quitting = true;
    applicationWillTerminate();
    m_quit();
    return true;
}
