#pragma once

// A stand-in of the desktop portal's settings interface, serving only the
// appearance colour scheme, on a session bus of the test's own (a dbus-daemon
// it starts), answered from a thread of its own so that a reader may wait on
// the main thread.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace testsupport {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");
inline const QString kColorSchemeKey = QStringLiteral("color-scheme");

// The settings interface. An older portal knows Read alone, which wraps the
// value in one more variant; a portal that is still starting answers late.
class PortalStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> scheme{0};
    std::atomic<bool> knowsReadOne{true};
    std::atomic<int> answerDelayMs{0};

public slots:
    QDBusVariant ReadOne(const QString& settingNamespace, const QString& key);
    QDBusVariant Read(const QString& settingNamespace, const QString& key);

signals:
    void SettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    bool knows(const QString& settingNamespace, const QString& key);
};

class PortalBus
{
public:
    // Whether the bus itself can start a portal, as where one is installed.
    enum class Installed { No, Activatable };

    // Starts the daemon and serves the portal on it; `isUp` says whether that
    // worked. An activatable portal: a question to the portal's name while the
    // stand-in does not serve makes the bus start a process that only notes
    // that it was started and waits (the stand-in then plays the started
    // portal by serving); `timesStarted` counts them.
    explicit PortalBus(Installed installed = Installed::No);
    ~PortalBus();
    PortalBus(const PortalBus&) = delete;
    PortalBus& operator=(const PortalBus&) = delete;

    bool isUp() const { return m_portal != nullptr; }
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
    const QString& address() const { return m_address; }
    PortalStandIn& portal() { return *m_portal; }

    // Serves the portal (or withdraws it, for a desktop without one).
    void setServing(bool serving);
    // The desktop switches its setting, as the portal reports it.
    void change(uint scheme);
    // A connection of its own to the bus.
    QDBusConnection client(const QString& name) const;
    // How often the bus started the installed portal.
    int timesStarted() const;

private:
    void inPortalThread(const std::function<void()>& work);

    QTemporaryFile m_config;
    QTemporaryDir m_services;
    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    PortalStandIn* m_portal = nullptr;
    std::optional<QDBusConnection> m_connection;
    bool m_serving = false;
};

// A bus with the portal that this test process takes as its session bus (the
// program's shared readers ask it), made on first use and kept to the
// process's end.
PortalBus& processPortalBus();

} // namespace testsupport
