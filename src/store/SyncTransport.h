#pragma once

#include "store/StoreError.h"
#include "store/SyncApp.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace store {

// The sync service's HTTP side for one session: requests under the app's sync
// path with the user's access token, refreshed once when the service answers
// 401. Every answer arrives on the main thread.
class SyncTransport : public QObject
{
    Q_OBJECT

public:
    using Query = QList<std::pair<QString, QString>>;
    // The body of a success; or an error, with the body of a refusal that names
    // what was refused.
    using Answer = std::function<void(std::optional<QByteArray>, std::optional<StoreError>)>;

    SyncTransport(QString appId, QString host, SyncUser user);

    void request(const QString& method, const QString& path, const Query& query, const QByteArray& body, Answer done,
                 int timeoutMs);
    // Ends every request under way; none of them answers.
    void abort();

    static StoreError unexpectedAnswer(int status);

private:
    void send(const QString& method, const QString& path, const Query& query, const QByteArray& body, Answer done,
              int timeoutMs, bool mayRefresh);
    void refreshAccessToken(std::function<void(bool)> done);
    QUrl url(const QString& path, const Query& query) const;

    QString m_appId;
    QString m_host;
    SyncUser m_user;
    QNetworkAccessManager* m_network;
    QSet<QNetworkReply*> m_replies;
};

} // namespace store
