/*
 * Logs a user in over HTTP, derives where that user's data is stored, and opens the store with a
 * sync session tied to it. The SyncUser from login goes into syncConfiguration for the path and
 * into asyncOpen for the session. Answers arrive through completion callbacks, so an event loop
 * must be running. Login answers and early open failures use m_context as their receiver, and are
 * dropped if the SyncApp is destroyed first.
 */
#include "store/SyncApp.h"

#include "store/SyncSession.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace store {

namespace {

// One path segment from outside text: percent-encoded, never "." or "..".
QString safeSegment(const QString& text, const QString& whenEmpty)
{
    if (text.isEmpty())
        return whenEmpty;
    // The dot is normally left as it is, so it is listed for encoding: ".." becomes "%2E%2E", and
    // "a/b" becomes "a%2Fb", one segment instead of two.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "-_", ".~"));
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

} // namespace

SyncApp::SyncApp(QString appId, QString host)
    : m_appId(std::move(appId)), m_host(std::move(host)), m_context(std::make_unique<QObject>()),
      m_network(new QNetworkAccessManager(m_context.get()))
{
}

SyncApp::~SyncApp() = default;

void SyncApp::login(const QString& jwt, std::function<void(const SyncLoginResult&)> completion)
{
    const QUrl url(m_host + "/api/client/v2.0/app/" + QUrl::toPercentEncoding(m_appId)
                   + "/auth/providers/custom-token/login");
    // Reports through a zero timer, so the completion never runs before login has returned. The
    // inner lambda holds copies, because the locals are gone by then.
    auto fail = [&](const QString& description) {
        SyncLoginResult result;
        result.error = StoreError(StoreError::Kind::Sync, description);
        QTimer::singleShot(0, m_context.get(), [completion, result] { completion(result); });
    };
    // The request carries the login token, so plain http is accepted only for the local machine.
    if (!url.isValid() || (url.scheme() != "https" && !(url.scheme() == "http" && isLoopback(url))))
        return fail("The sync service host must be an https address: '" + m_host + "'");

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(30000);
    QNetworkReply* reply = m_network->post(request, QJsonDocument(QJsonObject{{"token", jwt}}).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, m_context.get(), [reply, completion] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        const QJsonObject body = doc.object();
        SyncLoginResult result;
        // Success needs status 200 and all three strings. Otherwise the service's own error text
        // comes first, then the network error, as after the 30 second timeout, where the status is
        // 0. A 200 without a refresh token ends in the last branch.
        if (status == 200 && body.value("user_id").isString() && body.value("access_token").isString()
            && body.value("refresh_token").isString()) {
            result.user = SyncUser{body.value("user_id").toString(), body.value("access_token").toString(),
                                   body.value("refresh_token").toString()};
        } else if (body.value("error").isString()) {
            result.error = StoreError(StoreError::Kind::Sync, body.value("error").toString());
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error = StoreError(StoreError::Kind::Sync, reply->errorString());
        } else {
            result.error = StoreError(StoreError::Kind::Sync,
                                      QString("The sync service gave an unexpected answer (status %1)").arg(status));
        }
        completion(result);
    });
}

StoreConfiguration SyncApp::syncConfiguration(const SyncUser& user, const QString& partition,
                                              std::vector<const ObjectSchema*> schema, std::uint64_t schemaVersion) const
{
    StoreConfiguration config;
    // App, user and partition each get a path segment, so two users do not share a file. User
    // "u/1" with an empty partition gives "u%2F1/default" under the app's folder.
    config.path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/sync/"
        + safeSegment(m_appId, "app") + "/" + safeSegment(user.id, "user") + "/" + safeSegment(partition, "default")
        + ".realm";
    config.schemaVersion = schemaVersion;
    config.schema = std::move(schema);
    return config;
}

// The store is opened on the calling thread before this returns; what follows later is the first
// sync. Only a StoreError reaches the completion, other exceptions go to the caller.
void SyncApp::asyncOpen(const SyncUser& user, const QString& partition, const StoreConfiguration& configuration,
                        std::function<void(std::shared_ptr<Store>, std::optional<StoreError>)> completion)
{
    std::shared_ptr<Store> store;
    try {
        store = Store::open(configuration);
    } catch (const StoreError& error) {
        QTimer::singleShot(0, m_context.get(), [completion, error] { completion(nullptr, error); });
        return;
    }
    // The session goes with the store, which may be released from inside one of
    // the session's own network answers (the open's completion may drop it):
    // it stops at once and is deleted from the event loop, never under itself.
    std::shared_ptr<SyncSession> session(new SyncSession(store, m_appId, m_host, user, partition),
                                         [](SyncSession* s) {
                                             s->stop();
                                             s->deleteLater();
                                         });
    try {
        session->attach(*store);
    } catch (const StoreError& error) {
        store->close();
        QTimer::singleShot(0, m_context.get(), [completion, error] { completion(nullptr, error); });
        return;
    }
    // The store now holds the session, which would otherwise end with this function. The callback
    // below captures the store, and so keeps the session behind raw alive until the first sync has
    // answered.
    store->setAttachment(session);
    SyncSession* raw = session.get();
    raw->initialSync([store, raw, completion](std::optional<StoreError> error) {
        if (error) {
            store->close(); // also ends the session
            completion(nullptr, error);
            return;
        }
        // Starts before the completion runs, since the completion may close the store.
        raw->start();
        completion(store, std::nullopt);
    });
}

} // namespace store
