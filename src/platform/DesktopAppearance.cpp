#include "platform/DesktopAppearance.h"

#include "platform/NotificationCenter.h"
#include "services/NotificationNames.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

} // namespace

DesktopAppearance::DesktopAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

DesktopAppearance::~DesktopAppearance()
{
    if (m_bus.isConnected())
        m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant)));
    delete m_pending.data();
}

DesktopAppearance& DesktopAppearance::shared()
{
    // Lives as long as the process; the session bus is asked once.
    static DesktopAppearance* appearance = new DesktopAppearance(QDBusConnection::sessionBus());
    return *appearance;
}

void DesktopAppearance::read(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << kNamespace << kKey;
    m_pendingMethod = method;
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, readTimeoutMs), this);
    QDBusPendingCallWatcher* watcher = m_pending;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        if (watcher == m_pending)
            take(watcher);
    });
}

void DesktopAppearance::take(QDBusPendingCallWatcher* watcher)
{
    m_pending = nullptr;
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        apply(schemeFromValue(reply.arguments().constFirst()));
        return;
    }
    // Portals before ReadOne serve the same value through Read.
    if (m_pendingMethod == QLatin1String("ReadOne") && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        read(QStringLiteral("Read"));
}

DesktopAppearance::ColorScheme DesktopAppearance::colorScheme()
{
    while (m_pending) {
        QDBusPendingCallWatcher* watcher = m_pending;
        // Delivers the watcher's signal too, which may have taken the answer already.
        watcher->waitForFinished();
        if (watcher == m_pending)
            take(watcher);
    }
    return m_scheme;
}

void DesktopAppearance::settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value)
{
    if (settingNamespace != kNamespace || key != kKey)
        return;
    // A change is newer than any answer still on its way.
    delete m_pending.data();
    const ColorScheme before = m_scheme;
    apply(schemeFromValue(QVariant::fromValue(value)));
    if (m_scheme != before)
        NotificationCenter::defaultCenter().post(NotificationNames::appleInterfaceThemeChangedNotification);
}

void DesktopAppearance::apply(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit colorSchemeChanged();
}

DesktopAppearance::ColorScheme DesktopAppearance::schemeFromValue(const QVariant& value)
{
    QVariant v = value;
    // ReadOne answers the value in one variant, Read in two.
    for (int depth = 0; depth < 3; ++depth) {
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = v.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            v = qdbus_cast<QDBusVariant>(argument).variant();
        } else
            break;
    }
    if (v.userType() != QMetaType::UInt && v.userType() != QMetaType::Int)
        return ColorScheme::NoPreference;
    switch (v.toUInt()) {
    case 1:
        return ColorScheme::Dark;
    case 2:
        return ColorScheme::Light;
    default:
        return ColorScheme::NoPreference;
    }
}

} // namespace platform
