#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One finished interval of the focus timer. `oldId` is stored in the column "id".
class QMInterval : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    std::int64_t click_pause = 0;
    QDateTime date;
    std::optional<QString> firebase_key;
    std::optional<QString> oldId;
    QString partition_key;
    std::optional<QString> task;
    std::optional<QString> task_id;
    std::int64_t timestamp = 0;

    static const store::ObjectSchema& schema();
};
