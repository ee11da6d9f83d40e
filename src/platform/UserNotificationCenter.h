#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform {

// What the user allowed for the program's notifications.
enum class AuthorizationStatus { NotDetermined, Denied, Authorized, Provisional };

struct NotificationContent
{
    QString title;
    QString body;
    bool sound = false;
    // A line under the title (a task reminder's note), shown before the body.
    QString subtitle;
};

// Fires once (or repeatedly) after a number of seconds.
struct TimeIntervalTrigger
{
    double seconds = 0;
    bool repeats = false;
};

// Fires at a local date and time.
struct CalendarTrigger
{
    QDateTime dateTime; // local time
    bool repeats = false;
};

struct NotificationRequest
{
    QString identifier;
    NotificationContent content;
    std::variant<TimeIntervalTrigger, CalendarTrigger> trigger;
};

// The desktop's user notifications: permission, scheduled requests replaced by
// identifier, and delivery when a request's trigger fires. Every answer comes
// later on the main thread.
class UserNotificationCenter
{
public:
    virtual ~UserNotificationCenter() = default;

    // The process's centre (the freedesktop notification service over D-Bus).
    static UserNotificationCenter& current();
    // Replaces the process's centre (tests); nullptr restores the real one.
    static void setCurrent(std::unique_ptr<UserNotificationCenter> center);

    // Asks for permission to show alerts with sound; answers (granted, error text).
    virtual void requestAuthorization(std::function<void(bool granted, std::optional<QString> error)> completion) = 0;
    virtual void getAuthorizationStatus(std::function<void(AuthorizationStatus)> completion) = 0;
    // Schedules the request; an earlier pending request with the same identifier is replaced.
    virtual void add(const NotificationRequest& request, std::function<void(std::optional<QString> error)> completion = {}) = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual QList<NotificationRequest> pendingRequests() const = 0;
    // Shows where the user changes this program's permission.
    virtual void openNotificationSettings() {}
};

} // namespace platform
