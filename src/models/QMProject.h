/*
 * Holds one project as plain fields that schema() ties to stored columns; an empty optional means
 * unset, while partition_key and update_datetime have no unset state.
 */
#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A project. `oldId` is stored in the column "id".
class QMProject : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    std::optional<QString> firebase_key;
    std::optional<QString> name;
    std::optional<QString> oldId;
    std::optional<std::int64_t> order_id;
    QString partition_key;
    QDateTime update_datetime;

    static const store::ObjectSchema& schema();
};
