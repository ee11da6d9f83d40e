/*
 * Keeps the notes in small raw SQL tables beside the store's own data. Writers create their tables
 * on demand, and readers and clearers first check that a table exists, so a file that never had a
 * note simply reads as having none. The id that begin puts in the local file is the link between
 * the two halves of a sign-in: write stores the copy under it and read finds the copy by it.
 */
#include "services/SessionJournal.h"

#include "platform/Console.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUuid>

namespace {

// These names are part of the file on disk: after renaming one, notes left by an earlier run would
// no longer be found.
const QString kBegun = QStringLiteral("__sign_in_copies_begun");
const QString kCopy = QStringLiteral("__sign_in_copy");
const QString kCopyRecords = QStringLiteral("__sign_in_copy_records");
const QString kSignOut = QStringLiteral("__sign_out_pending");
const QString kDeletion = QStringLiteral("__account_deletion");

bool hasTable(store::Store& s, const QString& name)
{
    // SQLite rejects a statement that names an unknown table, so this is asked before a select or
    // delete on a note that may never have been written.
    return !s.selectRaw("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).isEmpty();
}

void deleteAll(store::Store& s, const QString& table)
{
    if (hasTable(s, table))
        s.executeRaw("DELETE FROM \"" + table + "\"");
}

} // namespace

QString SignInCopyJournal::begin(store::Store& local, const QString& source)
{
    local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kBegun + "\" (source TEXT PRIMARY KEY, id TEXT NOT NULL)");
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The source is the primary key, so beginning again for one partition replaces its id. After
    // ids A and then B for the same source, only B remains, and a partition copy stored under A no
    // longer matches.
    local.executeRaw("INSERT OR REPLACE INTO \"" + kBegun + "\" (source, id) VALUES (?, ?)", {source, id});
    return id;
}

void SignInCopyJournal::end(store::Store& local, const QString& source)
{
    if (hasTable(local, kBegun))
        local.executeRaw("DELETE FROM \"" + kBegun + "\" WHERE source = ?", {source});
}

QList<std::pair<QString, QString>> SignInCopyJournal::unfinished(store::Store& local)
{
    QList<std::pair<QString, QString>> out;
    if (!hasTable(local, kBegun))
        return out;
    for (const QVariantList& row : local.selectRaw("SELECT source, id FROM \"" + kBegun + "\""))
        out.append({row[0].toString(), row[1].toString()});
    return out;
}

void SignInCopyJournal::write(store::Store& synced, const QString& id, const Copy& copy)
{
    synced.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kCopy + "\" (id TEXT NOT NULL, edit_clock INTEGER NOT NULL)");
    synced.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kCopyRecords
                      + "\" (class TEXT NOT NULL, record TEXT NOT NULL, moved_from TEXT NOT NULL,"
                      " new_key TEXT NOT NULL DEFAULT '')");
    // The record rows carry no copy id. Without emptying both tables first, an earlier copy's
    // records would be read back as part of this one.
    clear(synced);
    synced.executeRaw("INSERT INTO \"" + kCopy + "\" (id, edit_clock) VALUES (?, ?)", {id, qint64(copy.editClock)});
    // The head row is already in, so a copy that carried nothing still reads back as a Copy with
    // an empty list, not as nullopt.
    for (const Carried& carried : copy.carried)
        synced.executeRaw("INSERT INTO \"" + kCopyRecords + "\" (class, record, moved_from, new_key) VALUES (?, ?, ?, ?)",
                          {carried.className,
                           QString::fromUtf8(QJsonDocument(carried.record).toJson(QJsonDocument::Compact)),
                           carried.movedFrom, carried.newKey});
}

std::optional<SignInCopyJournal::Copy> SignInCopyJournal::read(store::Store& synced, const QString& id)
{
    if (!hasTable(synced, kCopy) || !hasTable(synced, kCopyRecords))
        return std::nullopt;
    // Only the head row is matched against the id: if the partition keeps copy A and B is asked
    // for, the answer is nullopt, whatever records are there.
    const auto head = synced.selectRaw("SELECT edit_clock FROM \"" + kCopy + "\" WHERE id = ?", {id});
    if (head.isEmpty())
        return std::nullopt;
    Copy copy;
    copy.editClock = head.first().first().toLongLong();
    // No filter is needed here because write leaves one copy's records at most. Text that does not
    // parse as a JSON object comes back as an empty object.
    for (const QVariantList& row : synced.selectRaw("SELECT class, record, moved_from, new_key FROM \"" + kCopyRecords + "\""))
        copy.carried.append({row[0].toString(), QJsonDocument::fromJson(row[1].toString().toUtf8()).object(),
                             row[2].toString(), row[3].toString()});
    return copy;
}

void SignInCopyJournal::clear(store::Store& synced)
{
    deleteAll(synced, kCopy);
    deleteAll(synced, kCopyRecords);
}

void SignInCopyJournal::clearAfterCopy(store::Store& synced)
{
    try {
        synced.write([&] { clear(synced); });
    } catch (const store::StoreError& error) {
        platform::Console::print("Migration error: " + error.description());
    }
}

void PendingSignOut::note(store::Store& local, const QString& email)
{
    local.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kSignOut + "\" (email TEXT NOT NULL)");
    // Removes an earlier note so that a single row remains, which lets email take the first row
    // without choosing.
    clear(local);
    local.executeRaw("INSERT INTO \"" + kSignOut + "\" (email) VALUES (?)", {email});
}

std::optional<QString> PendingSignOut::email(store::Store& local)
{
    if (!hasTable(local, kSignOut))
        return std::nullopt;
    const auto rows = local.selectRaw("SELECT email FROM \"" + kSignOut + "\"");
    // An empty string is still a note, different from nullopt: resumeAfterLaunch matches it to a
    // signed-in user who has no e-mail.
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first().first().toString());
}

void PendingSignOut::clear(store::Store& local)
{
    deleteAll(local, kSignOut);
}

void PendingAccountDeletion::mark(store::Store& synced)
{
    synced.executeRaw("CREATE TABLE IF NOT EXISTS \"" + kDeletion + "\" (since INTEGER NOT NULL)");
    clear(synced);
    // The time is stored, but isPending asks only whether a row exists, so the mark does not lapse
    // with age and holds until clear runs.
    synced.executeRaw("INSERT INTO \"" + kDeletion + "\" (since) VALUES (?)", {QDateTime::currentMSecsSinceEpoch()});
}

bool PendingAccountDeletion::isPending(store::Store& synced)
{
    return hasTable(synced, kDeletion) && !synced.selectRaw("SELECT 1 FROM \"" + kDeletion + "\"").isEmpty();
}

void PendingAccountDeletion::clear(store::Store& synced)
{
    deleteAll(synced, kDeletion);
}
