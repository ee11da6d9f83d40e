/*
 * Turns a refused upload into a record of what was refused and works out how the rest of the
 * change can still go. A refusal comes either from the body of the service's answer or from
 * measuring a change that no upload can hold. Its field then decides the outcome: mended returns
 * the change without that field, or nothing when the whole change has to go, and line words the
 * matching report.
 */
#include "store/SyncRefusal.h"

#include "store/ObjectSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace store {

std::optional<SyncRefusal> SyncRefusal::fromAnswer(const QByteArray& body)
{
    const QJsonObject named = QJsonDocument::fromJson(body).object().value("change").toObject();
    const QJsonValue index = named.value("index");
    // Without a usable position there is no change to set aside. A missing index, a text, a
    // negative number or a fraction such as 1.5 (for which toInteger gives -1) all count as no
    // refusal.
    if (!index.isDouble() || index.toInteger(-1) < 0)
        return std::nullopt;
    SyncRefusal refusal;
    refusal.index = index.toInteger();
    refusal.className = named.value("class").toString();
    refusal.key = named.value("key").toString();
    refusal.field = named.value("field").toString();
    refusal.reason = named.value("reason").toString();
    return refusal;
}

SyncRefusal SyncRefusal::tooLarge(const QByteArray& change)
{
    const QJsonObject object = QJsonDocument::fromJson(change).object();
    SyncRefusal refusal;
    refusal.className = object.value("class").toString();
    refusal.key = object.value("key").toString();
    refusal.reason = QStringLiteral("too large for an upload");
    qsizetype largest = -1;
    const QJsonObject record = object.value("record").toObject();
    for (auto it = record.begin(); it != record.end(); ++it) {
        // A JSON document holds only an array or an object, so the value is wrapped in an array.
        // The two brackets add the same to every size and leave the comparison unchanged.
        const qsizetype size = QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).size();
        // The id is never blamed, since the record cannot go without it. Of two equally large
        // fields the first stays chosen, and a record with no other field leaves the field empty,
        // which refuses the change as a whole.
        if (it.key() != QLatin1String("_id") && size > largest) {
            largest = size;
            refusal.field = it.key();
        }
    }
    return refusal;
}

std::optional<QByteArray> SyncRefusal::mended(const QByteArray& change, const ObjectSchema* schema) const
{
    QJsonObject object = QJsonDocument::fromJson(change).object();
    QJsonObject record = object.value("record").toObject();
    if (field.isEmpty() || field == QLatin1String("_id") || !schema || object.value("op") != QLatin1String("upsert"))
        return std::nullopt;
    bool leftOut = !object.contains("fields"); // it named every field, this one too
    QJsonArray fields;
    if (object.contains("fields")) {
        fields = object.value("fields").toArray();
    } else {
        for (const Property& property : schema->properties())
            fields.append(property.name);
    }
    // Runs from the end so that a removal does not shift the entries still to be looked at.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        if (fields.at(i).toString() == field) {
            fields.removeAt(i);
            leftOut = true;
        }
    }
    leftOut = leftOut || record.contains(field);
    if (!leftOut)
        return std::nullopt; // the same change could only be refused again
    record.remove(field);
    object.insert("record", record);
    object.insert("fields", fields);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString SyncRefusal::line() const
{
    const QString record = className.isEmpty() ? QStringLiteral("a damaged queue entry")
                                               : className + (key.isEmpty() ? QString() : QLatin1Char(' ') + key);
    if (field.isEmpty())
        return QStringLiteral("Sync error (upload): set aside a change of %1 that cannot be uploaded (%2)").arg(record, reason);
    return QStringLiteral("Sync error (upload): left the field '%1' of %2 out of the upload (%3); it keeps the "
                          "service's value")
        .arg(field, record, reason);
}

} // namespace store
