#pragma once

#include <QString>

namespace store {

// The handle of the object store's cloud application: its id and the host of
// its sync service. Logging in and opening synced stores go through it.
class SyncApp
{
public:
    SyncApp(QString appId, QString host) : m_appId(std::move(appId)), m_host(std::move(host)) {}

    const QString& appId() const { return m_appId; }
    const QString& host() const { return m_host; }

private:
    QString m_appId;
    QString m_host;
};

} // namespace store
