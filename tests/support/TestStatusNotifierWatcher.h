#pragma once

#include "platform/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

// A StatusNotifierWatcher and host for tests, on a connection of its own to the
// session bus (run the test under dbus-run-session). As the watcher it accepts
// items, refuses them with an error, or never answers; as the host it reads an
// item's properties, calls its methods and counts the signals it sends. Every
// call it makes waits in the event loop, so the item under test, in the same
// process, can answer.
class TestStatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    enum class Answer { Accept, Error, Never };

    explicit TestStatusNotifierWatcher(Answer answer = Answer::Accept);
    ~TestStatusNotifierWatcher() override;

    // Takes the watcher's name on the bus; `stop` gives it up (a panel going away).
    bool start();
    void stop();

    QStringList registeredItems() const { return m_items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // The host's side, against the item registered last.
    std::optional<QVariant> property(const QString& name);
    bool call(const QString& method, const QVariantList& arguments);

    QStringList labels;     // the labels of XAyatanaNewLabel, in order
    int newIcons = 0;       // NewIcon signals
    int newToolTips = 0;    // NewToolTip signals

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);

private slots:
    void onNewLabel(const QString& label, const QString& guide);
    void onNewIcon() { ++newIcons; }
    void onNewToolTip() { ++newToolTips; }

private:
    std::optional<QDBusMessage> send(const QDBusMessage& message);

    Answer m_answer;
    QString m_connectionName;
    QDBusConnection m_connection;
    QStringList m_items;
    QList<QDBusMessage> m_unanswered;
};
