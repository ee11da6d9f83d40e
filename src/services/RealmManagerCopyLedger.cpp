/*
 * Keeps a record, in side tables of the local store, of which synced store each local record was
 * copied from, claimed for or moved away to, and who signed out last. The constructor reads the
 * tables into memory and the queries answer from there; the writing methods change table and
 * memory together, so both must stay in step. A fingerprint taken when a copy is remembered later
 * tells an untouched copy from an edited one, together with the edit times kept by LocalEditTimes.
 * An entry with an empty fingerprint is a mere claim: it names a source but does not count as a
 * copy.
 */
#include "services/RealmManagerCopyLedger.h"

#include "services/RealmManagerEditTimes.h"

#include "store/RecordJson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

const QString kTable = QStringLiteral("__cloud_copies");
const QString kSignedOutTable = QStringLiteral("__cloud_copies_signed_out");
const QString kMovedTable = QStringLiteral("__cloud_copies_moved");

// Every field's value, so any local change, however small, shows.
QString fingerprint(const store::ObjectSchema& schema, const store::Object& record)
{
    // The hash text is never empty, even for a record without values, which leaves the empty text
    // free to mark a claim.
    const QByteArray json = QJsonDocument(store::recordToJson(schema, record)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

bool tableExists(store::Store& local, const QString& name)
{
    return !local.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).isEmpty();
}

bool hasColumn(store::Store& local, const QString& table, const QString& column)
{
    return !local.selectRaw("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {table, column}).isEmpty();
}

} // namespace

CloudCopyLedger::CloudCopyLedger(store::Store& local) : m_local(local)
{
    // Each table is looked for first, because a local file has none of them until the first write
    // goes through createTables.
    if (tableExists(m_local, kTable)) {
        for (const QVariantList& row : m_local.selectRaw("SELECT class, key, source, fingerprint FROM \"" + kTable + "\""))
            m_entries.insert({row[0].toString(), row[1].toString()}, Entry{row[2].toString(), row[3].toString()});
    }
    if (tableExists(m_local, kMovedTable)) {
        for (const QVariantList& row : m_local.selectRaw("SELECT class, key, source FROM \"" + kMovedTable + "\""))
            m_movedAway.append({row[0].toString(), row[1].toString(), row[2].toString()});
    }
    if (tableExists(m_local, kSignedOutTable)) {
        // Files written before the e-mail was kept name the synced store only.
        const QString email = hasColumn(m_local, kSignedOutTable, "email") ? "ifnull(email, '')" : "''";
        // The variable holds an SQL expression, not an address: the column with null turned into
        // empty text, or an empty literal where the column is absent. Either way the row has two
        // values to read.
        const auto rows = m_local.selectRaw("SELECT source, " + email + " FROM \"" + kSignedOutTable + "\"");
        if (!rows.isEmpty())
            m_signedOutUser = SignedOutUser{rows.first()[0].toString(), rows.first()[1].toString()};
    }
}

// The same text is the key in the tables, in the maps and in the question to LocalEditTimes, so
// changing its form would orphan rows already stored. A null or absent primary key gives the empty
// text.
QString CloudCopyLedger::keyOf(const store::ObjectSchema& schema, const store::Object& record)
{
    const store::Property* pk = schema.primaryKey();
    const store::Value key = pk ? pk->get(record) : store::Value();
    return key.isNull() ? QString() : key.debugText();
}

// Answers for claims as well as for real copies; copiedFrom is the stricter question.
std::optional<QString> CloudCopyLedger::sourceOf(const store::ObjectSchema& schema, const store::Object& record) const
{
    const auto it = m_entries.constFind({schema.className(), keyOf(schema, record)});
    if (it == m_entries.cend())
        return std::nullopt;
    return it->source;
}

bool CloudCopyLedger::isCopyFrom(const store::ObjectSchema& schema, const store::Object& record,
                                 const QString& source) const
{
    // An absent result equals no text, so a record without an entry, or with only a claim, is a
    // copy from nowhere, even when the source asked for is empty.
    return copiedFrom(schema, record) == source;
}

std::optional<QString> CloudCopyLedger::copiedFrom(const store::ObjectSchema& schema, const store::Object& record) const
{
    const auto it = m_entries.constFind({schema.className(), keyOf(schema, record)});
    if (it == m_entries.cend() || it->fingerprint.isEmpty())
        return std::nullopt;
    return it->source;
}

// An edit recorded since the copy makes it changed, also one that ended on the
// copy's value (done, then not done, then done again): the edit is later than
// what other computers did meanwhile and must reach the partition. The
// fingerprint only speaks for edits made by versions that kept no edit times.
bool CloudCopyLedger::isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record,
                                      const QString& source) const
{
    const QString key = keyOf(schema, record);
    const auto it = m_entries.constFind({schema.className(), key});
    // The cheap map checks come first; the edit times and the hash of the whole record are reached
    // only for a real copy from this source.
    return it != m_entries.cend() && it->source == source && !it->fingerprint.isEmpty()
        && !LocalEditTimes(m_local).anyOf(schema.className(), key) && it->fingerprint == fingerprint(schema, record);
}

QList<std::pair<QString, QString>> CloudCopyLedger::keysFrom(const QString& source) const
{
    QList<std::pair<QString, QString>> keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->source == source)
            keys << it.key();
    }
    // Records handed on have no entry any more and are found only here. A key that is in both
    // lists comes out twice.
    for (const auto& [className, key, from] : m_movedAway) {
        if (from == source)
            keys.append({className, key});
    }
    return keys;
}

void CloudCopyLedger::createTables()
{
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kTable
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, source TEXT NOT NULL,"
                         " fingerprint TEXT NOT NULL, PRIMARY KEY (class, key))");
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kSignedOutTable + "\" (source TEXT NOT NULL, email TEXT)");
    // The source is part of this primary key, so one record can have moved away from several
    // sources, while the copies table holds a single source per record.
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kMovedTable
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, source TEXT NOT NULL, PRIMARY KEY (class, key, source))");
    // CREATE TABLE IF NOT EXISTS leaves an older table as it is, so the missing column has to be
    // added separately.
    if (!hasColumn(m_local, kSignedOutTable, "email"))
        m_local.executeRaw("ALTER TABLE \"" + kSignedOutTable + "\" ADD COLUMN email TEXT");
}

void CloudCopyLedger::put(const store::ObjectSchema& schema, const store::Object& record, const Entry& entry)
{
    createTables();
    const QString key = keyOf(schema, record);
    // A later copy or claim replaces the earlier one: a record remembered from A and then claimed
    // for B belongs to B alone, with an empty fingerprint.
    m_local.executeRaw("INSERT INTO \"" + kTable + "\" (class, key, source, fingerprint) VALUES (?, ?, ?, ?)"
                       " ON CONFLICT (class, key) DO UPDATE SET source = excluded.source,"
                       " fingerprint = excluded.fingerprint",
                       {schema.className(), key, entry.source, entry.fingerprint});
    m_entries.insert({schema.className(), key}, entry);
}

void CloudCopyLedger::remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    // The fingerprint is of the record as passed, so it must already hold the values the copy has;
    // a field changed afterwards gives another hash and isUnchangedCopy turns false.
    put(schema, record, Entry{source, fingerprint(schema, record)});
}

void CloudCopyLedger::claim(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    // With the empty fingerprint sourceOf names the source, while copiedFrom answers nothing and
    // isUnchangedCopy false.
    put(schema, record, Entry{source, QString()});
}

// Adds to the moved list only; an existing copy entry stays, unlike in handedOn.
void CloudCopyLedger::movedAway(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    createTables();
    const QString key = keyOf(schema, record);
    m_local.executeRaw("INSERT OR IGNORE INTO \"" + kMovedTable + "\" (class, key, source) VALUES (?, ?, ?)",
                       {schema.className(), key, source});
    m_movedAway.append({schema.className(), key, source});
}

void CloudCopyLedger::handedOn(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    movedAway(schema, record, source);
    const QString key = keyOf(schema, record);
    // After this sourceOf answers nothing for the record, yet keysFrom still lists its key under
    // the source given. The entry goes whatever source it names.
    m_local.executeRaw("DELETE FROM \"" + kTable + "\" WHERE class = ? AND key = ?", {schema.className(), key});
    m_entries.remove({schema.className(), key});
}

void CloudCopyLedger::forget(const QString& source)
{
    // Nothing is created just to be emptied. The signed-out user is kept, even when it names this
    // source.
    if (tableExists(m_local, kTable))
        m_local.executeRaw("DELETE FROM \"" + kTable + "\" WHERE source = ?", {source});
    if (tableExists(m_local, kMovedTable))
        m_local.executeRaw("DELETE FROM \"" + kMovedTable + "\" WHERE source = ?", {source});
    m_entries.removeIf([&](const auto& it) { return it.value().source == source; });
    m_movedAway.removeIf([&](const auto& moved) { return std::get<2>(moved) == source; });
}

void CloudCopyLedger::setSignedOutUser(const std::optional<SignedOutUser>& user)
{
    // Clearing what is already clear returns before createTables, so it leaves the file untouched.
    if (!user && !m_signedOutUser)
        return;
    createTables();
    // Emptying the table first keeps it at one row at most, which is why the constructor reads
    // just the first.
    m_local.executeRaw("DELETE FROM \"" + kSignedOutTable + "\"");
    if (user)
        m_local.executeRaw("INSERT INTO \"" + kSignedOutTable + "\" (source, email) VALUES (?, ?)",
                           {user->source, user->email});
    m_signedOutUser = user;
}

// The way back from a stored key text to a primary key value. Only ObjectId keys can be rebuilt;
// another key type, no primary key or text that does not parse gives nothing.
std::optional<store::Value> CloudCopyLedger::keyValue(const store::ObjectSchema& schema, const QString& text)
{
    const store::Property* pk = schema.primaryKey();
    if (!pk || pk->type != store::FieldType::ObjectId)
        return std::nullopt;
    const auto id = store::ObjectId::fromString(text);
    return id ? std::optional<store::Value>(*id) : std::nullopt;
}
