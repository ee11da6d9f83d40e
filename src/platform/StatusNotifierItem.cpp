/*
 * Offers a status item on the session bus and registers it again as watchers come and go.
 * Construction opens a connection, exports the adaptor and asks whether a watcher exists; from
 * there the replies drive the state through Checking and Registering to Registered, Refused or
 * NoWatcher. A change of the watcher's owner abandons the call under way and decides afresh.
 * Meanwhile update() stores the icon, label and tool tip in each state but NoBus, so a host that
 * reads the properties gets current values, and change signals go out only while Registered.
 */
#include "platform/StatusNotifierItem.h"

#include "platform/Console.h"
#include "platform/StatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QPalette>

namespace platform {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
// RequestName: fail rather than wait in a queue for the name.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;

// Counts from 1 and does not reuse a number, so items of one process differ in connection and
// service name: the first item of process 4711 is org.kde.StatusNotifierItem-4711-1, the next ends
// in -2.
int nextItemNumber()
{
    static int number = 0;
    return ++number;
}

// Read from the palette at each call, so that update() can notice a changed colour scheme by
// comparing inks.
QColor templateInk()
{
    return QGuiApplication::palette().color(QPalette::WindowText);
}

} // namespace

// The item's interface on the bus; properties and methods are the protocol's.
class StatusNotifierItem::Adaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(platform::StatusNotifierPixmaps IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(platform::StatusNotifierPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(platform::StatusNotifierPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(platform::StatusNotifierToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QString XAyatanaLabel READ XAyatanaLabel)
    Q_PROPERTY(QString XAyatanaLabelGuide READ XAyatanaLabelGuide)

public:
    // Being the item's child is what lets ExportAdaptors find the adaptor, and it also means that
    // m_item outlives it.
    explicit Adaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString Category() const { return StatusNotifierItem::category; }
    QString Id() const { return StatusNotifierItem::id; }
    QString Title() const { return StatusNotifierItem::title; }
    QString Status() const { return StatusNotifierItem::status; }
    int WindowId() const { return 0; }
    // With the icon names empty, a host has to take the picture from IconPixmap.
    QString empty() const { return {}; }
    StatusNotifierPixmaps IconPixmap() const { return m_item->iconPixmap(); }
    StatusNotifierPixmaps noPixmaps() const { return {}; }
    StatusNotifierToolTip ToolTip() const { return m_item->toolTip(); }
    // False tells the host to call Activate on a click instead of opening a menu.
    bool ItemIsMenu() const { return false; }
    QString XAyatanaLabel() const { return m_item->label(); }
    QString XAyatanaLabelGuide() const { return m_item->labelGuide(); }

public slots:
    void Activate(int x, int y) { m_item->activate(x, y); }
    void SecondaryActivate(int x, int y) { m_item->activate(x, y); }
    // The item has no menu of its own.
    void ContextMenu(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    // Qt relays an adaptor's signals to the bus. They tell a host that something changed, and it
    // then reads the property again; the label signal carries its new values itself.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
};

StatusNotifierItem::StatusNotifierItem(QObject* parent)
    : QObject(parent)
    , m_connection(QStringLiteral("unconnected"))
{
    m_toolTip.title = title;
    // Returning here leaves m_connectionName empty, which is how the destructor knows that there
    // is no connection to close.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    registerStatusNotifierTypes();
    const int number = nextItemNumber();
    m_connectionName = QStringLiteral("quillmere-status-item-%1").arg(number);
    // Each item has a connection of its own because all are exported at the same path, where two
    // on a shared connection would collide.
    m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!m_connection.isConnected())
        return;
    m_serviceName = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    m_adaptor = new Adaptor(this);
    m_connection.registerObject(StatusNotifier::itemPath, this, QDBusConnection::ExportAdaptors);

    // Subscribed before the first question, so a watcher that starts while NameHasOwner is under
    // way is not missed: the owner change abandons the question and leads straight to
    // requestName().
    m_watcher = std::make_unique<QDBusServiceWatcher>(StatusNotifier::watcherService, m_connection,
                                                      QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { watcherOwnerChanged(newOwner); });
    checkForWatcher();
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Both work through the connection, so they go before it, and no late reply can reach a
    // half-destroyed item.
    m_pending.reset();
    m_watcher.reset();
    if (!m_connectionName.isEmpty()) {
        m_connection.unregisterObject(StatusNotifier::itemPath);
        // Closing the connection gives up the name; the watcher drops the item.
        m_connection = QDBusConnection(QStringLiteral("unconnected"));
        // A QDBusConnection is a shared handle and the connection closes with its last reference,
        // so the member had to let go of its own first.
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

// The new state is stored before the signal, so a listener that reads it back sees the new one;
// setting the same state again is silent.
void StatusNotifierItem::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Sends a call and hands its reply to onReply, unless a newer attempt has begun. If a call goes
// out as attempt 3 and the owner change raises m_attempt to 4, the answer to 3 is dropped.
// Failures reach onReply too: when answerTimeoutMs passes without an answer, the reply is an error
// message, so each callback has to test for it.
void StatusNotifierItem::callAsync(const QDBusMessage& message, std::function<void(const QDBusMessage&)> onReply)
{
    const quint64 attempt = ++m_attempt;
    sent();
    m_pending = std::make_unique<QDBusPendingCallWatcher>(m_connection.asyncCall(message, answerTimeoutMs));
    connect(m_pending.get(), &QDBusPendingCallWatcher::finished, this,
            [this, attempt, onReply = std::move(onReply)](QDBusPendingCallWatcher* call) {
                if (attempt != m_attempt)
                    return; // abandoned: the watcher changed meanwhile
                const QDBusMessage reply = call->reply();
                // Let go before onReply, which may start the next call and so assign m_pending.
                // Deleting is put off because this code runs inside the watcher's own signal.
                m_pending.release()->deleteLater();
                onReply(reply);
            });
}

void StatusNotifierItem::checkForWatcher()
{
    setState(State::Checking);
    QDBusMessage ask = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"));
    ask << StatusNotifier::watcherService;
    callAsync(ask, [this](const QDBusMessage& reply) {
        const QDBusReply<bool> has = reply;
        // An error or a timeout counts as no watcher; a later owner change still starts the
        // registration.
        if (has.isValid() && has.value())
            requestName();
        else
            setState(State::NoWatcher);
    });
}

// An empty owner means that the watcher left. Any other value is a new watcher, even when it
// replaced another directly, and it does not know the item yet, so registration starts over.
void StatusNotifierItem::watcherOwnerChanged(const QString& newOwner)
{
    ++m_attempt; // whatever was under way concerned the old owner
    if (m_pending)
        m_pending.release()->deleteLater();
    if (newOwner.isEmpty()) {
        if (m_state == State::Registered || m_state == State::Registering)
            Console::print("The status notifier watcher went away; the status item falls back to the tray or the menu bar.");
        setState(State::NoWatcher);
        return;
    }
    requestName();
}

void StatusNotifierItem::requestName()
{
    // The name stays with the connection when a watcher leaves, so a restarted one needs only the
    // registration.
    if (m_ownsName) {
        registerWithWatcher();
        return;
    }
    setState(State::Registering);
    QDBusMessage request = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("RequestName"));
    request << m_serviceName << kDoNotQueue;
    callAsync(request, [this](const QDBusMessage& reply) {
        const QDBusReply<uint> owner = reply;
        if (!owner.isValid() || owner.value() != kPrimaryOwner) {
            refused(owner.isValid() ? QStringLiteral("the name is taken") : owner.error().message());
            return;
        }
        m_ownsName = true;
        registerWithWatcher();
    });
}

void StatusNotifierItem::registerWithWatcher()
{
    // Needed for the path that skips the name request; after a fresh request the state is already
    // Registering and this does nothing.
    setState(State::Registering);
    QDBusMessage call = QDBusMessage::createMethodCall(StatusNotifier::watcherService, StatusNotifier::watcherPath,
                                                       StatusNotifier::watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    callAsync(call, [this](const QDBusMessage& reply) {
        // The method returns no value, so anything but an error is success. NoReply and Timeout
        // get a wording of our own.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            const QDBusError error(reply);
            const bool silent = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
            refused(silent ? QStringLiteral("no answer") : error.message());
            return;
        }
        setState(State::Registered);
    });
}

// Ends the attempt without scheduling another; the next try comes when the watcher's owner
// changes.
void StatusNotifierItem::refused(const QString& why)
{
    Console::print("The status notifier watcher did not take the status item (" + why + "); it shows elsewhere.");
    setState(State::Refused);
}

void StatusNotifierItem::update(const StatusItem& item)
{
    if (m_state == State::NoBus)
        return;
    const bool announce = m_state == State::Registered && m_adaptor;

    // The icon: made again only when the picture, its kind or the ink changed.
    const QRgb ink = templateInk().rgba();
    // The ink counts only for a template icon: a switch from dark to light text redraws that one
    // at the next update and leaves a coloured icon alone.
    if (item.icon().cacheKey() != m_iconKey || item.iconIsTemplate() != m_iconTemplate
        || (item.iconIsTemplate() && ink != m_iconInk)) {
        m_iconKey = item.icon().cacheKey();
        m_iconTemplate = item.iconIsTemplate();
        m_iconInk = ink;
        StatusNotifierPixmaps pixmaps;
        if (!item.icon().isNull()) {
            for (int size : iconSizes)
                pixmaps.append(StatusNotifierPixmap::fromImage(item.iconImage(size, QColor::fromRgba(ink))));
        }
        // A new cache key can come with the same pixels, so the pictures are compared as well
        // before hosts are told to fetch them again.
        if (pixmaps != m_iconPixmap) {
            m_iconPixmap = std::move(pixmaps);
            if (announce) {
                emit m_adaptor->NewIcon();
                sent();
            }
        }
    }

    const QString label = item.visibleTitle();
    const QString guide = item.titleGuide();
    // A change of either sends both. From "24:59" to "24:58" only the label differs; hiding the
    // title empties the label while the guide stays.
    if (label != m_label || guide != m_labelGuide) {
        m_label = label;
        m_labelGuide = guide;
        if (announce) {
            emit m_adaptor->XAyatanaNewLabel(m_label, m_labelGuide);
            sent();
        }
    }

    // The tool tip's title is fixed and its text follows the label, so a tick of the countdown is
    // announced here as well.
    if (label != m_toolTip.text) {
        m_toolTip.text = label;
        if (announce) {
            emit m_adaptor->NewToolTip();
            sent();
        }
    }
}

void StatusNotifierItem::activate(int x, int y)
{
    // Hosts that do not know where the click was send the origin.
    const QPoint at = (x == 0 && y == 0) ? QCursor::pos() : QPoint(x, y);
    // Without a handler the click is dropped.
    if (m_activate)
        m_activate(at);
}

} // namespace platform

#include "StatusNotifierItem.moc"
