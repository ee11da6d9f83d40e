#include "services/RealmManagerCopyLedger.h"

#include "store/RecordJson.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

const QString kTable = QStringLiteral("__cloud_copies");

QString keyOf(const store::ObjectSchema& schema, const store::Object& record)
{
    const store::Property* pk = schema.primaryKey();
    const store::Value key = pk ? pk->get(record) : store::Value();
    return key.isNull() ? QString() : key.debugText();
}

// Every field's value, so any local change, however small, shows.
QString fingerprint(const store::ObjectSchema& schema, const store::Object& record)
{
    const QByteArray json = QJsonDocument(store::recordToJson(schema, record)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

} // namespace

bool CloudCopyLedger::exists() const
{
    return !m_local.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {kTable}).isEmpty();
}

void CloudCopyLedger::remember(const store::ObjectSchema& schema, const store::Object& record, const QString& source)
{
    m_local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kTable
                       + "\" (class TEXT NOT NULL, key TEXT NOT NULL, source TEXT NOT NULL,"
                         " fingerprint TEXT NOT NULL, PRIMARY KEY (class, key))");
    m_local.executeRaw("INSERT INTO \"" + kTable + "\" (class, key, source, fingerprint) VALUES (?, ?, ?, ?)"
                       " ON CONFLICT (class, key) DO UPDATE SET source = excluded.source,"
                       " fingerprint = excluded.fingerprint",
                       {schema.className(), keyOf(schema, record), source, fingerprint(schema, record)});
}

bool CloudCopyLedger::isUnchangedCopy(const store::ObjectSchema& schema, const store::Object& record) const
{
    if (!exists())
        return false;
    const auto rows = m_local.selectRaw("SELECT fingerprint FROM \"" + kTable + "\" WHERE class = ? AND key = ?",
                                        {schema.className(), keyOf(schema, record)});
    return !rows.isEmpty() && rows.first().first().toString() == fingerprint(schema, record);
}

void CloudCopyLedger::clear()
{
    if (exists())
        m_local.executeRaw("DELETE FROM \"" + kTable + "\"");
}
