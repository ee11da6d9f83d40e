#pragma once

#include "store/ObjectSchema.h"

#include <QJsonObject>
#include <QJsonValue>

namespace store {

// Field values as the sync protocol writes them: Dates as milliseconds since the
// epoch, object ids as hex text, lists as arrays, absent values as null.
QJsonValue valueToJson(const Value& value, FieldType type);
// Throws StoreError when the JSON cannot hold a value of the type.
Value valueFromJson(const QJsonValue& json, FieldType type, const QString& fieldName);

// Every field by name; absent values are left out.
QJsonObject recordToJson(const ObjectSchema& schema, const Object& record);
// Fills the record's fields from the JSON object; missing fields get their
// defaults. Throws StoreError for a field the class does not declare or a value
// not of its field's type.
void recordFromJson(const ObjectSchema& schema, const QJsonObject& json, Object& record);

} // namespace store
