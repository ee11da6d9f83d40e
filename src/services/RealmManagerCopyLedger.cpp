#include "services/RealmManagerCopyLedger.h"

#include "store/RecordJson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

const QString kTable = QStringLiteral("__cloud_copies");
const QString kSignedOutTable = QStringLiteral("__cloud_copies_signed_out");

// Every field's value, so any local change, however small, shows.
QString fingerprint(const store::ObjectSchema& schema, const store::Object& record)
{
    const QByteArray json = QJsonDocument(store::recordToJson(schema, record)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

bool tableExists(store::Store& local, const QString& name)
{
    return !local.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).isEmpty();
}

} // namespace

CloudCopyLedger::CloudCopyLedger(store::Store& local) : m_local(local)
{
    if (tableExists(m_local, kTable)) {
        for (const QVariantList& row : m_local.selectRaw("SELECT class, key, source, fingerprint FROM \"" + kTable + "\""))
            m_entries.insert({row[0].toString(), row[1].toString()}, Entry{row[2].toString(), row[3].toString()});
    }
    if (tableExists(m_local, kSignedOutTable)) {
        const auto rows = m_local.selectRaw("SELECT source FROM \"" + kSignedOutTable + "\"");
        if (!rows.isEmpty())
            m_signedOutSource = rows.first().first().toString();
    }
}

QString CloudCopyLedger::keyOf(const store::ObjectSchema& schema, const store::Object& record)
{
    const store::Property* pk = schema.primaryKey();
    const store::Value key = pk ? pk->get(record) : store::Value();
    return key.isNull() ? QString() : key.debugText();
}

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
    const auto it = m_entries.constFind({schema.className(), keyOf(schema, record)});
    return it != m_entries.cend() && !it->fingerprint.isEmpty() && it->source == source;
}

bool CloudCopyLedger::isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record) const
{
    const auto it = m_entries.constFind({schema.className(), keyOf(schema, record)});
    return it != m_entries.cend() && !it->fingerprint.isEmpty() && it->fingerprint == fingerprint(schema, record);
}

QList<std::pair<QString, QString>> CloudCopyLedger::keysFrom(const QString& source) const
{
    QList<std::pair<QString, QString>> keys;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->source == source)
            keys << it.key();
    }
    return keys;
}

void CloudCopyLedger::createTables()
{
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kTable
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, source TEXT NOT NULL,"
                         " fingerprint TEXT NOT NULL, PRIMARY KEY (class, key))");
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kSignedOutTable + "\" (source TEXT NOT NULL)");
}

void CloudCopyLedger::put(const store::ObjectSchema& schema, const store::Object& record, const Entry& entry)
{
    createTables();
    const QString key = keyOf(schema, record);
    m_local.executeRaw("INSERT INTO \"" + kTable + "\" (class, key, source, fingerprint) VALUES (?, ?, ?, ?)"
                       " ON CONFLICT (class, key) DO UPDATE SET source = excluded.source,"
                       " fingerprint = excluded.fingerprint",
                       {schema.className(), key, entry.source, entry.fingerprint});
    m_entries.insert({schema.className(), key}, entry);
}

void CloudCopyLedger::remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    put(schema, record, Entry{source, fingerprint(schema, record)});
}

void CloudCopyLedger::claim(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    put(schema, record, Entry{source, QString()});
}

void CloudCopyLedger::forget(const QString& source)
{
    if (tableExists(m_local, kTable))
        m_local.executeRaw("DELETE FROM \"" + kTable + "\" WHERE source = ?", {source});
    m_entries.removeIf([&](const auto& it) { return it.value().source == source; });
}

void CloudCopyLedger::setSignedOutSource(const std::optional<QString>& source)
{
    if (source == m_signedOutSource)
        return;
    createTables();
    m_local.executeRaw("DELETE FROM \"" + kSignedOutTable + "\"");
    if (source)
        m_local.executeRaw("INSERT INTO \"" + kSignedOutTable + "\" (source) VALUES (?)", {*source});
    m_signedOutSource = source;
}
