#include "app/AppDelegate.h"
#include "app/MainStoryboard.h"
#include "app/MainWindow.h"
#include "platform/Console.h"
#include "platform/DesktopAppearance.h"
#include "platform/FirstFrame.h"
#include "platform/StartupWarmUp.h"
#include "platform/TerminationSignals.h"
#include "platform/UrlEventRouter.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScopeGuard>

#include <utility>

int main(int argc, char** argv)
{
    // Fonts and the keychain's library load beside the display connection.
    platform::StartupWarmUp warmUp;
    QApplication app(argc, argv);
    // However main() ends (a second start ends right after forwarding its URL),
    // the warm-up ends before the application frees the font configuration.
    const auto finishWarmUp = qScopeGuard([&warmUp] { warmUp.finish(); });
    QApplication::setApplicationName("Quillmere");
    QApplication::setApplicationVersion(QUILLMERE_VERSION);
    QApplication::setDesktopFileName("quillmere");
    // Closing the last window quits, but through the delegate's quit-time save.
    QApplication::setQuitOnLastWindowClosed(false);

    // One running instance: a second start (the browser handing over the sign-in
    // redirect) forwards its URL to the first and ends.
    platform::UrlEventRouter router;
    switch (router.start(app.arguments().mid(1))) {
    case platform::UrlEventRouter::Role::Forwarded:
        return 0;
    case platform::UrlEventRouter::Role::Busy:
        return 1; // the running instance stays the only one
    default:
        break;
    }

    // The desktop's light or dark setting is asked of a running portal now and
    // usually answers while the store opens; nothing waits for it, and a late
    // answer recolours. A portal that is not running is started only once the
    // first frame is on screen (below).
    platform::DesktopAppearance::shared();
    warmUp.waitForFonts();
    AppDelegate delegate;
    if (const auto& failure = delegate.startupFailure()) {
        platform::Console::print(*failure);
        return 1;
    }
    QObject::connect(&router, &platform::UrlEventRouter::urlReceived, &delegate, &AppDelegate::handleUrlEvent);

    MainWindow window(&MainStoryboard::main());
    delegate.setMainWindow(&window);
    QMenu* appMenu = new QMenu("Quillmere", &window);
    window.menuBar()->insertMenu(window.menuBar()->actions().value(0), appMenu);
    QAction* quit = appMenu->addAction("Quit Quillmere", &delegate, [&delegate] { delegate.requestQuit(); });
    quit->setShortcut(QKeySequence::Quit);
    window.show();
    platform::FirstFrame::whenShown(&window, [] { platform::DesktopAppearance::shared().startPortal(); });

    // Ended by the desktop (a logout or shutdown sends SIGTERM) or by a
    // terminal (SIGINT, SIGHUP): the way quitting from the menu goes, with its
    // save and the store closed cleanly. Asked again while that quit is still
    // asking or was cancelled, it quits without asking: the desktop does not
    // wait. The session manager's request to commit data is no reason to quit
    // (it also comes for a session saved while it goes on); its end of the
    // session reaches Qt as a quit, which closes the stores on the way out.
    platform::TerminationSignals endSignals;
    bool endAsked = false;
    const auto end = [&delegate, &endAsked] {
        if (std::exchange(endAsked, true))
            QCoreApplication::quit();
        else
            delegate.requestQuit();
    };
    QObject::connect(&endSignals, &platform::TerminationSignals::received, &delegate, end);

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
