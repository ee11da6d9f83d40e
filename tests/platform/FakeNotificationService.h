#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A stand-in for the desktop's notification service (org.freedesktop.Notifications)
// that records what it was asked to show. Registered on a connection of its own,
// so the centre under test reaches it over the bus like the real one.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
        uint id;
    };

    explicit FakeNotificationService(const QDBusConnection& connection) : m_connection(connection) {}
    ~FakeNotificationService() override { unregister(); }

    bool registerOnBus()
    {
        return m_connection.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots)
            && m_connection.registerService("org.freedesktop.Notifications");
    }
    void unregister()
    {
        m_connection.unregisterService("org.freedesktop.Notifications");
        m_connection.unregisterObject("/org/freedesktop/Notifications");
    }

    QList<Shown> shown;
    QStringList capabilities{"body", "body-markup"};

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : m_nextId++;
        shown.append(Shown{appName, replacesId, summary, body, hints, id});
        return id;
    }
    QStringList GetCapabilities() { return capabilities; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = "Quillmere tests";
        version = "1";
        specVersion = "1.2";
        return "fake-notifications";
    }

private:
    QDBusConnection m_connection;
    uint m_nextId = 1;
};
