#pragma once

#include "store/DownloadPage.h"
#include "store/Store.h"
#include "store/SyncRules.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace store {

class SyncTransport;

// Downloads the service's changes of a partition, page by page, and applies
// each page to the file in one write, as SyncRules says they apply over the
// local changes still pending.
class SyncDownload
{
public:
    using Done = std::function<void(std::optional<StoreError>)>;

    SyncDownload(std::weak_ptr<Store> store, SyncTransport& transport, QString partition, std::string clientId);

    // Downloads every change after `since` (waiting up to `waitSeconds` for one
    // to come); `done` is called once, after the last page or the first failure.
    void fetch(qint64 since, int waitSeconds, Done done);
    // The first download into a file without records, applied without the
    // reading indexes: its pages are written in bulk.
    void setFillingEmptyStore(bool filling) { m_fillingEmptyStore = filling; }
    // Called once the file started over because the service went back to an
    // earlier copy of its data (ServiceHistory): its changes wait to be sent again.
    void setOnStartOver(std::function<void()> started) { m_startedOver = std::move(started); }

private:
    // `stopped` is shared by the pages of one download and set once it has failed.
    void fetchPage(qint64 since, int waitSeconds, Done done, std::shared_ptr<bool> stopped);
    void apply(const DownloadPage& page);
    using PendingChanges = std::map<std::pair<const ObjectSchema*, QString>, std::vector<PendingChange>>;
    PendingChanges pendingChanges(Store& store, const DownloadPage& page) const;
    void applyOverPending(Store& store, const DownloadPage& page, const DownloadPage::Change& change,
                          const PendingChanges& pending);

    std::weak_ptr<Store> m_store;
    SyncTransport& m_transport;
    QString m_partition;
    std::string m_clientId;
    bool m_fillingEmptyStore = false;
    std::function<void()> m_startedOver;
};

} // namespace store
