#pragma once

#include "store/Store.h"
#include "store/SyncRules.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace store {

// One page of changes downloaded from the sync service (docs/sync-protocol.md),
// read straight from its JSON text into field inputs for the store. A change
// that does not fit its class is left out, with a line saying why.
class DownloadPage
{
public:
    // One deletion, or upserts of one class that came one after another.
    struct Change
    {
        const ObjectSchema* schema = nullptr;
        bool deletion = false;
        Value key;                  // the primary key of a deletion
        std::size_t firstField = 0;  // of the upserts, in `fields`
        std::size_t records = 0;     // upserted
        std::size_t firstRecord = 0; // of the upserts, among all upserted records of the page
    };

    // Throws StoreError (Sync) when the text is no such page.
    static DownloadPage read(QByteArray text, const std::vector<const ObjectSchema*>& schemas);

    // Where the next page starts, read from the head of a page's text before
    // the whole of it (the service writes "version" and "more" first): the
    // version, when more pages follow. Nothing when they do not, or when the
    // head does not tell; `read` has the last word either way.
    static std::optional<std::int64_t> nextPageSince(const QByteArray& text);

    DownloadPage(DownloadPage&&) noexcept = default;
    DownloadPage& operator=(DownloadPage&&) noexcept = default;

    std::int64_t version() const { return m_version; }
    bool more() const { return m_more; }
    // The id of the service's history the version belongs to; empty when it names none.
    const QString& history() const { return m_history; }
    // Every change the page carried, including those left out.
    std::size_t received() const { return m_received; }
    const std::vector<Change>& changes() const { return m_changes; }
    // The fields of the upserted records, one after another, each in the
    // declaration order of its class.
    std::span<const FieldInput> fields(const Change& change) const
    {
        return std::span(m_fields).subspan(change.firstField, change.records * change.schema->properties().size());
    }
    // When the service set a field (by declaration order) of the n-th record
    // of an upsert, and by which client.
    ChangeStamp stamp(const Change& change, std::size_t record, std::size_t field) const;
    // The latest stamp time of any change or field the page carried (0 for none).
    std::int64_t latestTime() const { return m_latestTime; }
    // "Sync error: skipped ..." for each change left out.
    const QStringList& skipped() const { return m_skipped; }

private:
    class Reader;
    DownloadPage() = default;

    QByteArray m_text;                 // texts of `m_fields` point into it...
    std::deque<std::string> m_unescaped; // ...or here, where they had escapes
    std::deque<std::vector<std::int64_t>> m_lists;
    std::int64_t m_version = 0;
    bool m_more = false;
    QString m_history;
    std::size_t m_received = 0;
    std::int64_t m_latestTime = 0;
    std::vector<Change> m_changes;
    std::vector<FieldInput> m_fields;
    std::vector<ChangeStamp> m_stamps;                                   // per upserted record
    std::map<std::pair<std::size_t, std::size_t>, ChangeStamp> m_fieldStamps; // (record, field) set later
    QStringList m_skipped;
};

} // namespace store
