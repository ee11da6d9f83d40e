#include "support/PortalStandIn.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>

#include <sys/prctl.h>

namespace testsupport {

bool PortalStandIn::knows(const QString& settingNamespace, const QString& key)
{
    if (settingNamespace == kAppearanceNamespace && key == kColorSchemeKey)
        return true;
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return false;
}

QDBusVariant PortalStandIn::ReadOne(const QString& settingNamespace, const QString& key)
{
    if (!knowsReadOne) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
        return {};
    }
    if (!knows(settingNamespace, key))
        return {};
    if (answerDelayMs > 0) {
        setDelayedReply(true);
        QTimer::singleShot(answerDelayMs.load(), this, [this, call = message(), bus = connection()] {
            bus.send(call.createReply(QVariant::fromValue(QDBusVariant(uint(scheme)))));
        });
        return {};
    }
    return QDBusVariant(uint(scheme));
}

QDBusVariant PortalStandIn::Read(const QString& settingNamespace, const QString& key)
{
    if (!knows(settingNamespace, key))
        return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
}

PortalBus::PortalBus(Installed installed)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        return;
    // A bus that starts no service of its own: where the real portal is
    // installed, the session configuration would start it for a question to
    // the portal's name while the stand-in is away, and it would take the name.
    if (!m_config.open() || !m_services.isValid())
        return;
    QByteArray serviceDir;
    if (installed == Installed::Activatable) {
        // The started process writes its number and waits, to be ended with the bus.
        QFile service(m_services.filePath(kPortalService + ".service"));
        if (!service.open(QIODevice::WriteOnly))
            return;
        service.write("[D-BUS Service]\nName=" + kPortalService.toUtf8() + "\nExec=/bin/sh -c 'echo $$ >> "
                      + m_services.filePath("started").toUtf8() + "; exec sleep 60'\n");
        serviceDir = "<servicedir>" + m_services.path().toUtf8() + "</servicedir>";
    }
    m_config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>" + serviceDir
                   + "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    m_config.flush();
    // A bus kept for the whole test process ends with it, even when never destroyed.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({"--config-file=" + m_config.fileName(), "--nofork", "--print-address=1"});
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Named after its bus: a name already in use would give the connection of another bus.
    m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("portal-stand-in ") + m_address);
    if (!m_connection->isConnected())
        return;
    m_thread.start();
    m_portal = new PortalStandIn;
    m_portal->moveToThread(&m_thread);
    setServing(true);
}

PortalBus::~PortalBus()
{
    if (m_portal) {
        setServing(false);
        inPortalThread([this] { delete m_portal; });
    }
    m_thread.quit();
    m_thread.wait();
    if (m_connection)
        QDBusConnection::disconnectFromBus(m_connection->name());
    m_daemon.kill();
    m_daemon.waitForFinished();
    // What the bus started outlives it: ended here.
    QFile started(m_services.filePath("started"));
    if (started.open(QIODevice::ReadOnly)) {
        for (const QByteArray& pid : started.readAll().split('\n'))
            if (pid.trimmed().toInt() > 0)
                ::kill(pid.trimmed().toInt(), SIGKILL);
    }
}

int PortalBus::timesStarted() const
{
    QFile started(m_services.filePath("started"));
    if (!started.open(QIODevice::ReadOnly))
        return 0;
    return int(started.readAll().count('\n'));
}

void PortalBus::setServing(bool serving)
{
    if (serving == m_serving)
        return;
    m_serving = serving;
    // In the portal's thread: the bus hangs its relay of the signals on the object.
    inPortalThread([this, serving] {
        if (serving) {
            m_connection->registerObject(kPortalPath, m_portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
            m_connection->registerService(kPortalService);
        } else {
            m_connection->unregisterService(kPortalService);
            m_connection->unregisterObject(kPortalPath);
        }
    });
}

void PortalBus::change(uint value)
{
    m_portal->scheme = value;
    inPortalThread([this, value] {
        emit m_portal->SettingChanged(kAppearanceNamespace, kColorSchemeKey, QDBusVariant(value));
    });
}

QDBusConnection PortalBus::client(const QString& name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

void PortalBus::inPortalThread(const std::function<void()>& work)
{
    QMetaObject::invokeMethod(m_portal, work, Qt::BlockingQueuedConnection);
}

PortalBus& processPortalBus()
{
    static PortalBus* bus = [] {
        auto* made = new PortalBus;
        if (made->isUp())
            qputenv("DBUS_SESSION_BUS_ADDRESS", made->address().toUtf8());
        return made;
    }();
    return *bus;
}

} // namespace testsupport
