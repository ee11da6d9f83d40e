#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One kanban column of a project. `oldId` is stored in the column "id".
class QMCard : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    std::optional<QString> firebase_key;
    std::optional<QString> oldId;
    std::optional<QString> name;
    QString partition_key;
    std::optional<QString> project_id;
    QDateTime update_datetime;

    static const store::ObjectSchema& schema();
};
