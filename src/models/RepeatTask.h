#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A repeat rule of a task: stored, copied and deleted, never applied.
// Each record owns its two lists (value members, so never shared).
class RepeatTask : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    QString partition_key;
    std::optional<QString> unit;
    std::optional<std::int64_t> occurrences;
    std::optional<QDateTime> start_time;
    std::optional<QDateTime> end_time;
    std::optional<QDateTime> next_scheduled_date;
    store::IntList days_of_week;
    store::IntList days_of_month;
    std::optional<QString> time_zone;
    std::optional<QString> end_type;
    std::optional<QString> task_id;
    std::optional<QString> repeat_type;

    RepeatTask() : days_of_week(), days_of_month() {}

    static const store::ObjectSchema& schema();
};
