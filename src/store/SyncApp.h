#pragma once

#include "store/Store.h"
#include "store/StoreError.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace store {

// A user logged in to the object store's cloud application.
struct SyncUser
{
    QString id;
    QString accessToken;
    QString refreshToken;
};

// The result of a login: the user, or the error.
struct SyncLoginResult
{
    std::optional<SyncUser> user;
    std::optional<StoreError> error;
};

// The handle of the object store's cloud application: its id and the host of
// its sync service. Logs users in and opens their synced stores. Every answer
// comes on the main thread.
class SyncApp
{
public:
    SyncApp(QString appId, QString host);
    ~SyncApp();
    SyncApp(const SyncApp&) = delete;
    SyncApp& operator=(const SyncApp&) = delete;

    const QString& appId() const { return m_appId; }
    const QString& host() const { return m_host; }

    // Logs in with a JWT credential (the hosted authentication service's ID token).
    void login(const QString& jwt, std::function<void(const SyncLoginResult&)> completion);

    // The configuration of the store synchronised for the user and partition:
    // its own file beside the local store, the record types in the given order.
    StoreConfiguration syncConfiguration(const SyncUser& user, const QString& partition,
                                         std::vector<const ObjectSchema*> schema, std::uint64_t schemaVersion) const;

    // Opens the synced store: sends what its file still queues, downloads every
    // change of the partition since the file's last download, then answers the
    // open store (kept in sync while it stays open) or the error.
    void asyncOpen(const SyncUser& user, const QString& partition, const StoreConfiguration& configuration,
                   std::function<void(std::shared_ptr<Store>, std::optional<StoreError>)> completion);

private:
    QString m_appId;
    QString m_host;
    std::unique_ptr<QObject> m_context;
    QNetworkAccessManager* m_network;
};

} // namespace store
