#pragma once

#include "services/RealmManager.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the add/edit pane holds of a task, in the terms it saves them.
struct TaskForm
{
    QString name;
    QString color;
    QString projectId;
    QString note;
    std::optional<QDateTime> due;
    bool remind = false;
    std::int64_t estimate = 0;
    // The stored due date could not be shown (an unreadable text): the pane
    // shows none, and saving writes that.
    bool dueUnreadable = false;
};

// Which fields of a task the person changed in the pane: the form as it was
// filled against the form when saved. Only those are saved, so an edit of
// another field that reached the store meanwhile (made on another computer)
// survives the save. Without a filled form every field counts as changed.
class TaskFormEdits
{
public:
    static RealmManager::TaskEdit changes(const std::optional<TaskForm>& filled, const TaskForm& now);
};
