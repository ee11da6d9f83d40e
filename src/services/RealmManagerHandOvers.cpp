/*
 * Stores the notes that follow a record from one user's partition to another's, and works out what
 * they should contain. Three tables in the local file hold the hand-overs, the follow-ups waiting
 * for a new owner, and the copies that left their partition. A hand-over noted by `noteHandedOver`
 * is read back by its old partition; `whatChanged` compares what was handed over with what that
 * partition holds now, and its result, once addressed, goes through `noteFollowUp` to wait for
 * `followUpsFor` under the new partition. Reading removes nothing: notes stay until the matching
 * forget method is called.
 */
#include "services/RealmManagerHandOvers.h"

#include "store/RecordJson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

const QString kHandedOver = QStringLiteral("__hand_overs");
const QString kFollowUps = QStringLiteral("__hand_over_follow_ups");
const QString kLeft = QStringLiteral("__hand_over_left");

bool tableExists(store::Store& local, const QString& name)
{
    return !local.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).isEmpty();
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject objectOf(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

} // namespace

// The primary keys decide what a later note replaces: one hand-over per record and old partition,
// one follow-up per record and new partition.
void HandOvers::createTables()
{
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kHandedOver
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, source TEXT NOT NULL, new_key TEXT NOT NULL,"
                         " target TEXT NOT NULL, handed TEXT NOT NULL, edited TEXT NOT NULL,"
                         " PRIMARY KEY (class, key, source))");
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kFollowUps
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, target TEXT NOT NULL, deletion INTEGER NOT NULL,"
                         " fields TEXT NOT NULL, time INTEGER NOT NULL, PRIMARY KEY (class, key, target))");
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kLeft
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, PRIMARY KEY (class, key))");
}

// Noting the same record twice leaves one row.
void HandOvers::noteLeft(const QString& className, const QString& key)
{
    createTables();
    m_local.executeRaw("INSERT OR IGNORE INTO \"" + kLeft + "\" (class, key) VALUES (?, ?)", {className, key});
}

QSet<std::pair<QString, QString>> HandOvers::left() const
{
    QSet<std::pair<QString, QString>> out;
    if (tableExists(m_local, kLeft)) {
        for (const auto& row : m_local.selectRaw("SELECT class, key FROM \"" + kLeft + "\""))
            out.insert({row[0].toString(), row[1].toString()});
    }
    return out;
}

// Records that were never noted may be passed too; their delete matches no row.
void HandOvers::forgetLeft(const QSet<std::pair<QString, QString>>& records)
{
    if (records.isEmpty() || !tableExists(m_local, kLeft))
        return;
    for (const auto& [className, key] : records)
        m_local.executeRaw("DELETE FROM \"" + kLeft + "\" WHERE class = ? AND key = ?", {className, key});
}

// A second hand-over of the same record from the same partition replaces the whole row, including
// its new key and target.
void HandOvers::noteHandedOver(const Note& note)
{
    createTables();
    m_local.executeRaw("INSERT OR REPLACE INTO \"" + kHandedOver
                           + "\" (class, key, source, new_key, target, handed, edited) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {note.className, note.oldKey, note.from, note.newKey, note.to, compact(note.handed),
                        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(note.editedHere))
                                              .toJson(QJsonDocument::Compact))});
}

QList<HandOvers::Note> HandOvers::handedOverFrom(const QString& from) const
{
    QList<Note> notes;
    if (!tableExists(m_local, kHandedOver))
        return notes;
    for (const auto& row : m_local.selectRaw("SELECT class, key, new_key, target, handed, edited FROM \"" + kHandedOver
                                                 + "\" WHERE source = ?",
                                             {from})) {
        QStringList edited;
        for (const auto& name : QJsonDocument::fromJson(row[5].toString().toUtf8()).array())
            edited << name.toString();
        // The values fill `Note` by position, so their order must match the order of its fields;
        // `from` is not selected because the query already fixes it.
        notes.append({row[0].toString(), row[1].toString(), from, row[2].toString(), row[3].toString(), objectOf(row[4]),
                      edited});
    }
    return notes;
}

void HandOvers::forgetHandedOverFrom(const QString& from)
{
    if (tableExists(m_local, kHandedOver))
        m_local.executeRaw("DELETE FROM \"" + kHandedOver + "\" WHERE source = ?", {from});
}

// A later follow-up of the same record replaces an earlier one, but never
// undoes a deletion: deletes win.
void HandOvers::noteFollowUp(const FollowUp& followUp)
{
    createTables();
    QJsonObject fields = followUp.values;
    bool deletion = followUp.deletion;
    const auto earlier = m_local.selectRaw("SELECT deletion, fields FROM \"" + kFollowUps
                                               + "\" WHERE class = ? AND key = ? AND target = ?",
                                           {followUp.className, followUp.key, followUp.to});
    if (!earlier.isEmpty()) {
        // Once either note is a deletion, the merged one stays a deletion, whatever fields arrive
        // later.
        deletion = deletion || earlier.first()[0].toBool();
        // Merged field by field, with the later value winning: {a: 1, b: 2} followed by {b: 3}
        // gives {a: 1, b: 3}. Replacing the row without this would lose the change to a.
        QJsonObject merged = objectOf(earlier.first()[1]);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            merged.insert(it.key(), it.value());
        fields = merged;
    }
    // The row has a single time, so fields kept from an earlier follow-up take the time of this
    // one.
    m_local.executeRaw("INSERT OR REPLACE INTO \"" + kFollowUps
                           + "\" (class, key, target, deletion, fields, time) VALUES (?, ?, ?, ?, ?, ?)",
                       {followUp.className, followUp.key, followUp.to, deletion, compact(fields), qint64(followUp.time)});
}

QList<HandOvers::FollowUp> HandOvers::followUpsFor(const QString& to) const
{
    QList<FollowUp> out;
    if (!tableExists(m_local, kFollowUps))
        return out;
    // As with the notes above, the values must stay in the order of the fields of `FollowUp`.
    for (const auto& row : m_local.selectRaw("SELECT class, key, deletion, fields, time FROM \"" + kFollowUps
                                                 + "\" WHERE target = ?",
                                             {to}))
        out.append({row[0].toString(), row[1].toString(), to, row[2].toBool(), objectOf(row[3]), row[4].toLongLong()});
    return out;
}

void HandOvers::forgetFollowUpsFor(const QString& to)
{
    if (tableExists(m_local, kFollowUps))
        m_local.executeRaw("DELETE FROM \"" + kFollowUps + "\" WHERE target = ?", {to});
}

// The result depends on nothing but the two arguments, so the prefix, the separators and the hash
// must stay the same on all computers that are to agree on a key. The line breaks keep the parts
// apart: without them, "ab" with "c" and "a" with "bc" would give the same key.
store::ObjectId HandOvers::newKey(const QString& oldKey, const QString& partitionValue)
{
    const QByteArray digest = QCryptographicHash::hash(("handed over\n" + oldKey + "\n" + partitionValue).toUtf8(),
                                                       QCryptographicHash::Sha256);
    store::ObjectId::Bytes bytes{};
    // The SHA-256 digest has 32 bytes; the id takes as many as it holds, from the front.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(digest[qsizetype(i)]);
    return store::ObjectId(bytes);
}

// Fields are excluded by name, so a new field that refers to another record has to be added here,
// or the old owner's reference would travel with the record.
bool HandOvers::follows(const store::Property& property)
{
    static const QSet<QString> never{"partition_key", "oldId", "card_id", "project_id", "parent_id",
                                     "original_repeat_task_id", "task_id"};
    return !property.primaryKey && !never.contains(property.name);
}

// Fills in the class and either the deletion or the values. The key, target and time keep their
// defaults, and the caller must set them before noting the follow-up.
std::optional<HandOvers::FollowUp> HandOvers::whatChanged(const store::ObjectSchema& schema, const QJsonObject& seen,
                                                          const QStringList& editedHere, const store::Object* held)
{
    FollowUp followUp;
    followUp.className = schema.className();
    // A deletion is reported without comparing fields, so it follows even when fields had been
    // edited here.
    if (!held) {
        followUp.deletion = true;
        return followUp;
    }
    const QJsonObject now = store::recordToJson(schema, *held);
    for (const store::Property& property : schema.properties()) {
        // A field edited here is passed over even if the old partition changed it, so the value it
        // was handed over with stands.
        if (!follows(property) || editedHere.contains(property.name))
            continue;
        // An absent value is left out of the JSON: it follows as null.
        const QJsonValue value = now.contains(property.name) ? now.value(property.name) : QJsonValue(QJsonValue::Null);
        // Treating absent as null on both sides lets a cleared field count as a change: {a: 1, b:
        // 2} seen and {a: 1} now gives {b: null}, while a field absent from both gives nothing.
        const QJsonValue before = seen.contains(property.name) ? seen.value(property.name) : QJsonValue(QJsonValue::Null);
        if (value != before)
            followUp.values.insert(property.name, value);
    }
    if (followUp.values.isEmpty())
        return std::nullopt;
    return followUp;
}
