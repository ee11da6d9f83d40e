#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace cloud {

// The small HTTP layer of the hosted-service clients. Answers arrive on the
// main thread from the event loop, never inside the call that sent the request,
// and none arrives once the client is destroyed.
class HttpClient
{
public:
    struct Response
    {
        int status = 0;
        QByteArray body;
        // Set when no HTTP answer came (refused, timed out, TLS failure ...).
        std::optional<QString> networkError;

        bool succeeded() const { return !networkError && status >= 200 && status < 300; }
        // The body as a JSON object, or nothing when it is not one.
        std::optional<QJsonObject> jsonObject() const;
    };
    using Handler = std::function<void(const Response&)>;

    static constexpr int timeoutMs = 30000;

    HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void get(const QUrl& url, Handler handler);
    void postForm(const QUrl& url, const QUrlQuery& form, Handler handler);
    void postJson(const QUrl& url, const QJsonObject& body, Handler handler);
    void putJson(const QUrl& url, const QByteArray& json, Handler handler);
    // A body already encoded by the caller, with its content type as the only header set.
    void post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, int timeout, Handler handler);

    // Only https is used, except towards this machine (the local stand-in).
    static bool isAllowedEndpoint(const QUrl& url);
    // The URL with the path added to its own (one slash between them); its query is kept.
    static QUrl withPath(const QUrl& base, const QString& path);
    // Two locations (issuers) given as text, the same but for trailing slashes.
    static bool sameLocation(const QString& a, const QString& b);
    // The endpoint without query and fragment, fit for a message.
    static QString printable(const QUrl& url);
    // A description of a transport failure that names no URL.
    static QString describe(QNetworkReply::NetworkError error);

private:
    void send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, Handler handler,
              int timeout = timeoutMs);

    QNetworkAccessManager m_network;
    // Gone with this client: answers still on their way are then dropped.
    QObject m_context;
};

} // namespace cloud
