#pragma once

// What a test that starts the whole program gives it: a session of its own.

#include "support/ScopedEnv.h"
#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace testsupport {

// The program on the display with its own homes under `home` ("data",
// "config", "cache", "state") and its own runtime directory (the
// single-instance socket), and nothing of the desktop the test was started
// from. The session bus is the caller's to give.
inline QProcessEnvironment programEnvironment(const XvfbDisplay& display, const QDir& home, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display.name());
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.insert(var, home.filePath(QString::fromLatin1(var).mid(4).toLower().remove("_home")));
    env.insert("XDG_RUNTIME_DIR", runtime);
    for (const char* var : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                            "BROWSER", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"})
        env.remove(var);
    return env;
}

} // namespace testsupport
