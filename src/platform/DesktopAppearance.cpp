#include "platform/DesktopAppearance.h"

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
const QString kSignal = QStringLiteral("SettingChanged");
const char* const kSlot = SLOT(settingChanged(QString, QString, QDBusVariant, QDBusMessage));

} // namespace

DesktopAppearance::DesktopAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    qRegisterMetaType<ColorScheme>();
    // The bus matches the slot's parameters by their registered types: until
    // something else in the process happened to register QDBusVariant (a
    // first answer read, a debug print of a message), the subscription of the
    // first reader was refused and no change was ever heard.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.isConnected())
        return;
    // Subscribed by path and interface, not by the portal's name, so that it
    // holds whenever and however often the bus starts the portal; the sender
    // is checked here instead.
    if (!m_bus.connect(QString(), kPath, kInterface, kSignal, this, kSlot))
        qWarning("The desktop's appearance changes cannot be followed: %s", qPrintable(m_bus.lastError().message()));
    read(QStringLiteral("ReadOne"), false);
}

DesktopAppearance::~DesktopAppearance()
{
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), kPath, kInterface, kSignal, this, kSlot);
    delete m_pending.data();
}

DesktopAppearance& DesktopAppearance::shared()
{
    // Lives as long as the process; the session bus is asked once.
    static DesktopAppearance* appearance = new DesktopAppearance(QDBusConnection::sessionBus());
    return *appearance;
}

void DesktopAppearance::startPortal()
{
    if (m_mayStartPortal)
        return;
    m_mayStartPortal = true;
    // A question on its way asks again itself if it finds no portal.
    if (!m_bus.isConnected() || !m_owner.isEmpty() || m_pending)
        return;
    read(QStringLiteral("ReadOne"), true);
}

void DesktopAppearance::read(const QString& method, bool startingThePortal)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << kNamespace << kKey;
    call.setAutoStartService(startingThePortal);
    m_pendingMethod = method;
    m_pendingStarts = startingThePortal;
    m_askedStartingThePortal = m_askedStartingThePortal || startingThePortal;
    // The bus's own timeout: a portal that is being started answers late, and
    // its answer is still wanted.
    m_pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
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
        // The one who answered on the portal's name is the portal.
        if (!reply.service().isEmpty())
            m_owner = reply.service();
        apply(schemeFromValue(reply.arguments().constFirst()), ++m_heard);
        return;
    }
    // Portals before ReadOne serve the same value through Read.
    if (m_pendingMethod == QLatin1String("ReadOne") && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        read(QStringLiteral("Read"), m_pendingStarts);
        return;
    }
    // An error of the portal's own (no such setting) comes from a running
    // portal; one from the bus says none was running.
    if (reply.type() == QDBusMessage::ErrorMessage && !reply.service().isEmpty()
        && reply.service() != QLatin1String("org.freedesktop.DBus"))
        m_owner = reply.service();
    // No portal was running; now it may be started.
    if (m_mayStartPortal && !m_askedStartingThePortal && m_owner.isEmpty())
        read(QStringLiteral("ReadOne"), true);
}

DesktopAppearance::ColorScheme DesktopAppearance::colorScheme()
{
    // An answer already received by the bus's thread is taken now rather than
    // when the event loop gets to it; nothing waits for one still on its way.
    // Whoever asks is choosing a colour: the change is announced once that is
    // done, not from inside it.
    if (m_pending && m_pending->isFinished()) {
        m_announceLater = true;
        take(m_pending);
        m_announceLater = false;
    }
    return m_scheme;
}

void DesktopAppearance::settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value,
                                       const QDBusMessage& message)
{
    if (settingNamespace != kNamespace || key != kKey)
        return;
    const ColorScheme scheme = schemeFromValue(QVariant::fromValue(value));
    const quint64 heardAt = ++m_heard;
    if (!m_owner.isEmpty() && message.service() == m_owner) {
        apply(scheme, heardAt);
        return;
    }
    // A sender not known as the portal (the portal started or restarted since
    // it last answered, or someone else): the bus tells who owns the name.
    m_unverified.append({message.service(), scheme, heardAt});
    askOwner();
}

void DesktopAppearance::askOwner()
{
    if (m_askingOwner)
        return;
    m_askingOwner = true;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << kService;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_askingOwner = false;
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isValid())
            m_owner = reply.value();
        const QList<Unverified> heard = std::exchange(m_unverified, {});
        for (const Unverified& change : heard) {
            if (!m_owner.isEmpty() && change.sender == m_owner)
                apply(change.scheme, change.heardAt);
        }
    });
}

void DesktopAppearance::apply(ColorScheme scheme, quint64 heardAt)
{
    if (heardAt <= m_appliedAt)
        return;
    m_appliedAt = heardAt;
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    if (m_announceLater)
        QMetaObject::invokeMethod(this, [this, scheme] { emit colorSchemeChanged(scheme); }, Qt::QueuedConnection);
    else
        emit colorSchemeChanged(scheme);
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
