/*
 * Turns a task and a date into a pending local notification and keeps it in step with the task.
 * The identifier built from the task's `_id` links the two: moving and removing find the request
 * by it. An edited task goes through rescheduleTaskReminder, which clears the old request before
 * it looks at the permission.
 */
#include "ui/tasks/TaskReminders.h"

#include "platform/Console.h"
#include "ui/kit/UIUtils.h"

namespace TaskReminders {

QString identifier(const QString& taskIdText)
{
    return identifierPrefix + taskIdText;
}

std::optional<platform::NotificationRequest> request(const QMTask& task, const QDateTime& date)
{
    if (!task._id || !date.isValid())
        return std::nullopt;
    platform::NotificationRequest request;
    request.identifier = identifier(task._id->toString());
    request.content.title = task.name.value_or(QString());
    request.content.subtitle = task.task_note.value_or(QString());
    request.content.sound = true;
    // One absolute local minute, the year included: it fires at most once.
    const QDateTime local = date.toLocalTime();
    const QTime time = local.time();
    // Cuts the time down to the full minute: 09:30:45.250 loses 45250 ms and becomes 09:30:00.000.
    request.trigger = platform::CalendarTrigger{local.addMSecs(-(time.second() * 1000 + time.msec())), false};
    return request;
}

} // namespace TaskReminders

void scheduleTaskReminder(const QMTask& task, const QDateTime& date)
{
    const auto request = TaskReminders::request(task, date);
    if (!request)
        return;
    platform::UserNotificationCenter::current().add(*request, [](std::optional<QString> error) {
        if (error)
            platform::Console::print("Error scheduling notification: " + *error);
    });
}

void removeTaskReminder(const QString& taskIdText)
{
    platform::UserNotificationCenter::current().removePendingRequests({TaskReminders::identifier(taskIdText)});
}

void moveTaskReminder(const QString& fromIdText, const QString& toIdText)
{
    auto& center = platform::UserNotificationCenter::current();
    const QString from = TaskReminders::identifier(fromIdText);
    // Each request is a copy, so changing its identifier leaves the pending one as it is until the
    // removal below. Title, note and trigger are carried over unchanged.
    for (platform::NotificationRequest request : center.pendingRequests()) {
        if (request.identifier != from)
            continue;
        request.identifier = TaskReminders::identifier(toIdText);
        center.add(request, [](std::optional<QString> error) {
            if (error)
                platform::Console::print("Error scheduling notification: " + *error);
        });
        break;
    }
    center.removePendingRequests({from});
}

void rescheduleTaskReminder(bool granted, const QMTask& task, const QDateTime& date)
{
    // Removed first, so a refusal or an invalid date leaves the task with no reminder and not with
    // one at the old time.
    if (task._id)
        removeTaskReminder(task._id->toString());
    if (!granted) {
        UIUtils::showEnableNotificationsAlert();
        return;
    }
    scheduleTaskReminder(task, date);
}
