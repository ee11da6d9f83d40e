#pragma once

#include "platform/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <optional>

namespace platform {

class UserDefaults;

// The user notifications of the desktop: requests wait in a file of the data
// directory and are fired by a timer of this process, then shown through the
// freedesktop notification service (org.freedesktop.Notifications) on the bus.
//
// Permission is twofold: the service must answer on the bus, and the user must
// have allowed the program's notifications. The user's answer is asked once,
// with a question alert, and kept in the user defaults under `authorizationKey`.
//
// Triggers: a time interval fires after its seconds (again every interval when it
// repeats, which needs 60 seconds or more); a calendar trigger names one local
// minute, so it fires once. A request whose moment passed while the program was
// not running fires at the next start; a calendar request for a moment already
// past when it is added never fires and is not kept.
class DesktopNotificationCenter : public QObject, public UserNotificationCenter
{
    Q_OBJECT
public:
    static inline const QString authorizationKey = QStringLiteral("notificationAuthorization");
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");

    DesktopNotificationCenter(QDBusConnection bus, QString pendingFilePath, UserDefaults& defaults,
                              QObject* parent = nullptr);
    ~DesktopNotificationCenter() override;

    // The file in the data directory where the process's centre keeps its requests.
    static QString defaultPendingFilePath();

    void requestAuthorization(std::function<void(bool granted, std::optional<QString> error)> completion) override;
    void getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion) override;
    void add(const NotificationRequest& request, std::function<void(std::optional<QString> error)> completion = {}) override;
    void removePendingRequests(const QStringList& identifiers) override;
    QList<NotificationRequest> pendingRequests() const override;
    void openNotificationSettings() override;

    // How long the service may take to answer before it counts as absent.
    void setServiceTimeout(int milliseconds) { m_serviceTimeout = milliseconds; }

signals:
    // A request was handed to the service (or dropped because notifications are not allowed).
    void delivered(const QString& identifier, bool shown);

private:
    struct Pending
    {
        NotificationRequest request;
        QDateTime fireDate; // UTC
    };

    enum class UserAnswer { None, Allowed, Refused };
    UserAnswer userAnswer() const;
    void setUserAnswer(bool allowed);
    bool askUser();
    void whenServiceAnswers(std::function<void(std::optional<QString> error)> then);

    void load();
    // Writes the pending requests to their file; the error when it cannot.
    std::optional<QString> save() const;
    void rearm();
    void fireDue();
    void deliver(const NotificationRequest& request);
    void notify(const NotificationRequest& request, bool markup);

    QDBusConnection m_bus;
    QString m_filePath;
    UserDefaults& m_defaults;
    QList<Pending> m_pending;
    QTimer m_timer;
    int m_serviceTimeout = 3000;
    // The id the service gave to the last notification of each identifier, so a
    // new one replaces the one still on screen.
    QHash<QString, uint> m_shownIds;
    std::optional<bool> m_bodyMarkup;
};

} // namespace platform
