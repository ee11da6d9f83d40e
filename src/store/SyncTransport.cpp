/*
 * Sends one HTTP request at a time for each call and turns its outcome into a body, an error, or
 * both. request hands over to send, which may renew the access token and repeat the same request
 * before it answers. m_replies holds the replies under way, token renewals included, so that abort
 * can end them all. A reply leaves the set as soon as it finishes and is deleted later from the
 * event loop.
 */
#include "store/SyncTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace store {

SyncTransport::SyncTransport(QString appId, QString host, SyncUser user)
    : m_appId(std::move(appId)), m_host(std::move(host)), m_user(std::move(user)),
      m_network(new QNetworkAccessManager(this))
{
}

// Disconnects before aborting, because abort makes a reply emit finished. Its handler would
// otherwise change m_replies during this loop and answer a request that was given up.
void SyncTransport::abort()
{
    for (QNetworkReply* reply : std::as_const(m_replies)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_replies.clear();
}

QUrl SyncTransport::url(const QString& path, const Query& query) const
{
    QUrl url(m_host + "/api/sync/v1/app/" + QUrl::toPercentEncoding(m_appId) + path);
    QStringList items;
    // Each value is encoded by itself, so a separator inside it stays part of the value: a&b
    // becomes a%26b. StrictMode then takes the joined text as already encoded. Names are added as
    // they are and must need no encoding.
    for (const auto& [name, value] : query)
        items << name + "=" + QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(items.join('&'), QUrl::StrictMode);
    return url;
}

void SyncTransport::request(const QString& method, const QString& path, const Query& query, const QByteArray& body,
                            Answer done, int timeoutMs)
{
    send(method, path, query, body, std::move(done), timeoutMs, true);
}

void SyncTransport::send(const QString& method, const QString& path, const Query& query, const QByteArray& body,
                         Answer done, int timeoutMs, bool mayRefresh)
{
    QNetworkRequest req(url(path, query));
    req.setRawHeader("Authorization", "Bearer " + m_user.accessToken.toUtf8());
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setTransferTimeout(timeoutMs);
    // A page of records with much repeated text compresses far better than Qt's
    // guard against decompression bombs expects (40:1 above 10 MiB); the page
    // size is bounded by the service, so only a page beyond any real one is refused.
    req.setDecompressedSafetyCheckThreshold(qint64(512) * 1024 * 1024);
    // Every method other than GET is sent as a POST, and a GET leaves the body out.
    QNetworkReply* reply = method == "GET" ? m_network->get(req) : m_network->post(req, body);
    m_replies.insert(reply);
    // The handler keeps copies of all the arguments, since a repeat after a token renewal needs
    // them long after the caller has returned.
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        m_replies.remove(reply);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The repeat is sent with mayRefresh false, so a second 401 is handled as an ordinary
        // error and cannot start an endless round of renewals.
        if (status == 401 && mayRefresh) {
            refreshAccessToken([=, this](bool ok) {
                if (ok)
                    send(method, path, query, body, done, timeoutMs, false);
                else
                    done(std::nullopt, StoreError(StoreError::Kind::Sync, "The sync session has expired"));
            });
            return;
        }
        QByteArray answer = reply->readAll();
        // The status alone does not make a success: a connection lost in the middle of a body can
        // leave status 200 with an error set.
        if (status >= 200 && status < 300 && reply->error() == QNetworkReply::NoError)
            return done(std::move(answer), std::nullopt);
        // A refusal's body goes along with its error: it may name what was refused.
        const QJsonDocument doc = QJsonDocument::fromJson(answer);
        // The service's own wording is preferred to Qt's general text for the same status. Only
        // this path gives both a body and an error.
        if (doc.isObject() && doc.object().value("error").isString())
            return done(std::move(answer), StoreError(StoreError::Kind::Sync, doc.object().value("error").toString()));
        if (reply->error() != QNetworkReply::NoError)
            return done(std::nullopt, StoreError(StoreError::Kind::Sync, reply->errorString()));
        done(std::nullopt, unexpectedAnswer(status));
    });
}

StoreError SyncTransport::unexpectedAnswer(int status)
{
    return StoreError(StoreError::Kind::Sync, QString("The sync service gave an unexpected answer (status %1)").arg(status));
}

// Authorizes with the refresh token in place of the access token. A new access token replaces the
// old one in m_user, so later requests use it too; any other outcome, a time-out after 30 seconds
// included, counts as failure.
void SyncTransport::refreshAccessToken(std::function<void(bool)> done)
{
    QNetworkRequest req(QUrl(m_host + "/api/client/v2.0/auth/session"));
    req.setRawHeader("Authorization", "Bearer " + m_user.refreshToken.toUtf8());
    req.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->post(req, QByteArray());
    m_replies.insert(reply);
    connect(reply, &QNetworkReply::finished, this, [=, this] {
        m_replies.remove(reply);
        reply->deleteLater();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 && body.value("access_token").isString()) {
            m_user.accessToken = body.value("access_token").toString();
            return done(true);
        }
        done(false);
    });
}

} // namespace store
