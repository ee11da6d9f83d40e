#pragma once

#include "models/QMTask.h"
#include "platform/UserNotificationCenter.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A task's reminder: one local notification at the minute the user chose (the
// due day at the reminder time), under an identifier made of the task's `_id`,
// so a new request for a task replaces its pending one.
namespace TaskReminders {

inline const QString identifierPrefix = QStringLiteral("taskNotification-");

// "taskNotification-" followed by the text of a task's `_id`.
QString identifier(const QString& taskIdText);
// The request for the task at that local minute: title the name, subtitle the
// note, the default sound. Nothing for a task without `_id` or an invalid date.
std::optional<platform::NotificationRequest> request(const QMTask& task, const QDateTime& date);

} // namespace TaskReminders

// Adds the task's reminder to the user-notification centre; a refusal is only
// printed ("Error scheduling notification: "). A task without `_id` gets none.
void scheduleTaskReminder(const QMTask& task, const QDateTime& date);
// Removes the pending reminder of the task whose `_id` has this text.
void removeTaskReminder(const QString& taskIdText);
// The task took a new `_id` (handed over to another user's partition): its
// pending reminder, if any, goes under the new one, so that the next change or
// removal by the new `_id` finds it.
void moveTaskReminder(const QString& fromIdText, const QString& toIdText);
// After a permission check for an edited task: the pending reminder is removed
// whatever the answer, then granted schedules the new one and refused shows the
// "Enable Notifications" alert.
void rescheduleTaskReminder(bool granted, const QMTask& task, const QDateTime& date);
