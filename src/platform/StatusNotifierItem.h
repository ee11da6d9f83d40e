#pragma once

#include "platform/StatusItemCarrier.h"
#include "platform/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QTimer;

namespace platform {

// A status item on the session bus over the StatusNotifierItem protocol, on a
// connection of its own under a name of its own ("org.kde.StatusNotifierItem-
// <pid>-<n>"). It follows the watcher: registers when one appears (or is there
// at the start), and gives up when it goes away, answers with an error or
// does not answer within `answerTimeoutMs`, printing one line. Every call it
// makes is asynchronous; the main thread never waits for the bus.
class StatusNotifierItem : public QObject, public StatusItemCarrier
{
    Q_OBJECT

public:
    enum class State {
        NoBus,       // no session bus to talk to
        Checking,    // asking whether a watcher is there
        NoWatcher,   // nobody owns the watcher's name
        Registering, // waiting for the watcher's answer
        Registered,  // the watcher has the item
        Refused,     // the watcher answered with an error or not at all
    };

    static constexpr int answerTimeoutMs = 1500;
    static inline const QString id = QStringLiteral("Quillmere");
    static inline const QString category = QStringLiteral("ApplicationStatus");
    static inline const QString status = QStringLiteral("Active");
    static inline const QString title = QStringLiteral("Quillmere");
    static constexpr int iconSizes[] = {16, 22, 32, 48};

    // Talks to the session bus of the environment (none when
    // DBUS_SESSION_BUS_ADDRESS is unset: no bus is started on our behalf).
    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    State state() const { return m_state; }
    // The name the item is registered under.
    const QString& serviceName() const { return m_serviceName; }

    // StatusItemCarrier
    void update(const StatusItem& item) override;
    std::optional<QRect> geometry() const override { return std::nullopt; }

    // A click of the host (Activate, SecondaryActivate) at a screen point.
    void setActivateHandler(std::function<void(const QPoint&)> handler) { m_activate = std::move(handler); }

    // What the host reads.
    const StatusNotifierPixmaps& iconPixmap() const { return m_iconPixmap; }
    const QString& label() const { return m_label; }
    const QString& labelGuide() const { return m_labelGuide; }
    const StatusNotifierToolTip& toolTip() const { return m_toolTip; }

    // Messages this item has put on the bus (signals and calls; not the
    // replies to the host's questions).
    quint64 messagesSent() const { return m_messagesSent; }

    // Called by the bus adaptor.
    void activate(int x, int y);

signals:
    void stateChanged(platform::StatusNotifierItem::State state);

private:
    void setState(State state);
    // Sends the call and hands its answer (or the error of none) to `onReply`,
    // unless another call was started meanwhile.
    void callAsync(const QDBusMessage& message, std::function<void(const QDBusMessage&)> onReply);
    void checkForWatcher();
    void watcherOwnerChanged(const QString& newOwner);
    void requestName();
    void registerWithWatcher();
    void refused(const QString& why);
    void sent() { ++m_messagesSent; }

    QDBusConnection m_connection;
    QString m_connectionName;
    QString m_serviceName;
    bool m_ownsName = false;
    State m_state = State::NoBus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    std::unique_ptr<QDBusPendingCallWatcher> m_pending;
    // Counts calls so an answer to an abandoned call is recognised.
    quint64 m_attempt = 0;
    std::function<void(const QPoint&)> m_activate;
    class Adaptor;
    Adaptor* m_adaptor = nullptr;

    qint64 m_iconKey = 0;
    bool m_iconTemplate = false;
    QRgb m_iconInk = 0;
    StatusNotifierPixmaps m_iconPixmap;
    QString m_label;
    QString m_labelGuide;
    StatusNotifierToolTip m_toolTip;
    quint64 m_messagesSent = 0;
};

} // namespace platform
