/*
 * Exports the object on the session bus and records what items do to it. An item registers through
 * RegisterStatusNotifierItem, which answers according to m_answer and adds accepted services to
 * m_items. property and call address the last entry of that list through send, so both return
 * empty-handed until an item has been accepted and again after stop.
 */
#include "TestStatusNotifierWatcher.h"

#include "WaitFor.h"

#include <QDBusPendingCallWatcher>

namespace {
int nextNumber()
{
    // QtDBus looks connections up by name, so two watchers in one process need different names:
    // the first gets 1, the next 2.
    static int n = 0;
    return ++n;
}
} // namespace

TestStatusNotifierWatcher::TestStatusNotifierWatcher(Answer answer)
    : m_answer(answer)
    , m_connectionName(QStringLiteral("test-status-notifier-watcher-%1").arg(nextNumber()))
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName))
{
    platform::registerStatusNotifierTypes();
    using platform::StatusNotifier::itemInterface;
    using platform::StatusNotifier::itemPath;
    // The empty service name matches any sender, because the item's bus name is not known yet.
    m_connection.connect(QString(), itemPath, itemInterface, "XAyatanaNewLabel", this, SLOT(onNewLabel(QString, QString)));
    m_connection.connect(QString(), itemPath, itemInterface, "NewIcon", this, SLOT(onNewIcon()));
    m_connection.connect(QString(), itemPath, itemInterface, "NewToolTip", this, SLOT(onNewToolTip()));
}

TestStatusNotifierWatcher::~TestStatusNotifierWatcher()
{
    stop();
    // The member lets go first: disconnectFromBus drops only the name, and the connection closes
    // once no QDBusConnection refers to it.
    m_connection = QDBusConnection(QStringLiteral("none"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool TestStatusNotifierWatcher::start()
{
    // The object is exported before the name is taken, so a client that sees the name can already
    // reach it.
    return m_connection.registerObject(platform::StatusNotifier::watcherPath, this,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                           | QDBusConnection::ExportAllSignals)
        && m_connection.registerService(platform::StatusNotifier::watcherService);
}

void TestStatusNotifierWatcher::stop()
{
    m_connection.unregisterService(platform::StatusNotifier::watcherService);
    m_connection.unregisterObject(platform::StatusNotifier::watcherPath);
    m_items.clear();
}

void TestStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    switch (m_answer) {
    case Answer::Accept:
        m_items.append(service);
        emit StatusNotifierItemRegistered(service);
        return;
    case Answer::Error:
        sendErrorReply(QDBusError::Failed, QStringLiteral("refused by the test"));
        return;
    case Answer::Never:
        // Without this QtDBus would send an empty reply as soon as the slot returns.
        setDelayedReply(true);
        m_unanswered.append(message());
        return;
    }
}

void TestStatusNotifierWatcher::onNewLabel(const QString& label, const QString&)
{
    labels.append(label);
}

std::optional<QDBusMessage> TestStatusNotifierWatcher::send(const QDBusMessage& message)
{
    // The call itself expires after 5000 ms, before the 6000 ms wait, so an unanswered call
    // normally ends as an error reply, which becomes nullopt below.
    QDBusPendingCallWatcher pending(m_connection.asyncCall(message, 5000));
    if (!testsupport::waitFor([&] { return pending.isFinished(); }, 6000))
        return std::nullopt;
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

std::optional<QVariant> TestStatusNotifierWatcher::property(const QString& name)
{
    if (m_items.isEmpty())
        return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(m_items.last(), platform::StatusNotifier::itemPath,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << platform::StatusNotifier::itemInterface << name;
    const std::optional<QDBusMessage> reply = send(get);
    if (!reply || reply->arguments().isEmpty())
        return std::nullopt;
    // Get wraps the value in a D-Bus variant, which is taken off here.
    return reply->arguments().first().value<QDBusVariant>().variant();
}

bool TestStatusNotifierWatcher::call(const QString& method, const QVariantList& arguments)
{
    if (m_items.isEmpty())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(m_items.last(), platform::StatusNotifier::itemPath,
                                                          platform::StatusNotifier::itemInterface, method);
    message.setArguments(arguments);
    return send(message).has_value();
}
