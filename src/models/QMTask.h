/*
 * Holds one task as plain fields that schema() ties to stored columns. An empty optional means the
 * value is unset; the plain bool and integer members start at false or 0 instead.
 */
#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A task of a project. `oldId` is stored in the column "id".
class QMTask : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    std::optional<QString> card_id;
    std::optional<QString> color;
    std::optional<QDateTime> completed_date;
    std::optional<QDateTime> due_date;
    std::optional<QString> due_datetime;
    bool enable_reminder = false;
    std::int64_t estimate_interval = 0;
    std::optional<QString> firebase_key;
    std::optional<QString> oldId;
    std::optional<bool> is_done;
    std::optional<bool> is_inbox;
    std::optional<bool> is_repeat_task;
    std::optional<QString> original_repeat_task_id;
    std::optional<bool> is_someday;
    std::optional<QString> name;
    std::int64_t order_id = 0;
    // Last key of the "project_list" index, in descending order, so a larger number comes earlier
    // in a project's list.
    std::int64_t order_id_listview = 0;
    std::optional<QString> parent_id;
    QString partition_key;
    std::optional<QString> project_id;
    std::optional<QString> task_note;
    QDateTime update_datetime;

    static const store::ObjectSchema& schema();
};
