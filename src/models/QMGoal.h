#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A yearly goal: stored, copied and deleted, never created or shown.
class QMGoal : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    std::optional<QString> oldId;
    QString goal;
    std::optional<QString> year;
    std::optional<bool> is_sharing;
    QString partition_key;
    QDateTime update_datetime;

    static const store::ObjectSchema& schema();
};
