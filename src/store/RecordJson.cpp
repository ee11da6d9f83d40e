/*
 * Converts records to JSON objects and back, guided by the field types of their schema. Writing is
 * lenient, giving null for a scalar of the wrong type, while reading throws a Sync error for a
 * value that does not fit. Null or missing JSON reads as an empty value, which matches how writing
 * leaves absent fields out.
 */
#include "store/RecordJson.h"

#include <QJsonArray>

#include <cmath>

namespace store {

QJsonValue valueToJson(const Value& value, FieldType type)
{
    if (value.isNull())
        return QJsonValue::Null;
    switch (type) {
    case FieldType::String: return value.holds<QString>() ? QJsonValue(value.get<QString>()) : QJsonValue::Null;
    case FieldType::Int: return value.holds<std::int64_t>() ? QJsonValue(qint64(value.get<std::int64_t>())) : QJsonValue::Null;
    case FieldType::Bool: return value.holds<bool>() ? QJsonValue(value.get<bool>()) : QJsonValue::Null;
    case FieldType::Double: return value.holds<double>() ? QJsonValue(value.get<double>()) : QJsonValue::Null;
    case FieldType::Date:
        // Dates travel as whole milliseconds since the epoch, which valueFromJson() reads back in
        // UTC.
        return value.holds<QDateTime>() ? QJsonValue(qint64(value.get<QDateTime>().toMSecsSinceEpoch())) : QJsonValue::Null;
    case FieldType::ObjectId: return value.holds<ObjectId>() ? QJsonValue(value.get<ObjectId>().toString()) : QJsonValue::Null;
    case FieldType::IntList: {
        QJsonArray array;
        if (value.holds<IntList>()) {
            for (auto v : value.get<IntList>())
                array.append(qint64(v));
        }
        return array;
    }
    }
    return QJsonValue::Null;
}

Value valueFromJson(const QJsonValue& json, FieldType type, const QString& fieldName)
{
    if (json.isNull() || json.isUndefined())
        return Value();
    auto bad = [&]() {
        return StoreError(StoreError::Kind::Sync,
                          QString("The value of '%1' is not a %2").arg(fieldName, fieldTypeName(type)));
    };
    // Shared by integers, dates and list elements. JSON numbers count as doubles here, so 3.0
    // passes as 3 while 3.5 is refused. The bound is 2 to the power 53, beyond which a double can
    // no longer hold every whole number.
    auto wholeNumber = [&](const QJsonValue& v) -> std::int64_t {
        if (!v.isDouble())
            throw bad();
        const double d = v.toDouble();
        if (std::floor(d) != d || std::abs(d) > 9.007199254740992e15)
            throw bad();
        return v.toInteger();
    };
    switch (type) {
    case FieldType::String:
        if (!json.isString())
            throw bad();
        return json.toString();
    case FieldType::Int: return wholeNumber(json);
    case FieldType::Bool:
        if (!json.isBool())
            throw bad();
        return json.toBool();
    case FieldType::Double:
        if (!json.isDouble())
            throw bad();
        return json.toDouble();
    case FieldType::Date: return QDateTime::fromMSecsSinceEpoch(wholeNumber(json), Qt::UTC);
    case FieldType::ObjectId: {
        // Anything but a string, and a string that is no id, both end as an empty optional and so
        // in the same error.
        const auto oid = json.isString() ? ObjectId::fromString(json.toString()) : std::nullopt;
        if (!oid)
            throw bad();
        return *oid;
    }
    case FieldType::IntList: {
        if (!json.isArray())
            throw bad();
        IntList list;
        // One unfit element, a null included, refuses the whole list.
        for (const auto& v : json.toArray())
            list.append(wholeNumber(v));
        return list;
    }
    }
    throw bad();
}

QJsonObject recordToJson(const ObjectSchema& schema, const Object& record)
{
    // Absent values are left out: a missing field reads back as absent.
    QJsonObject out;
    for (const auto& p : schema.properties()) {
        // Works on the value the property reads from the record, so a new field in the schema is
        // written without a change here.
        const Value v = p.get(record);
        if (!v.isNull())
            out.insert(p.name, valueToJson(v, p.type));
    }
    return out;
}

void recordFromJson(const ObjectSchema& schema, const QJsonObject& json, Object& record)
{
    // A record is taken only as its class declares it: no field of another name.
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!schema.property(it.key()))
            throw StoreError(StoreError::Kind::Sync,
                             QString("'%1' is not a field of %2").arg(it.key(), schema.className()));
    }
    // Walks the schema and not the JSON: a field missing from the JSON gives an undefined value,
    // and its setter receives an empty Value instead of being skipped.
    for (const auto& p : schema.properties())
        p.set(record, valueFromJson(json.value(p.name), p.type, p.name));
}

} // namespace store
