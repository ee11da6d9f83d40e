/*
 * Sends the requests of the hosted-service clients and turns each reply into a Response. The
 * public request methods only set headers and encode the body; all of them end in send(), which
 * sets the timeout and redirect policy, reads the finished reply and queues the handler on the
 * application's event loop. m_context stands for the life of the client: a queued answer checks it
 * before calling the handler. The static helpers check, build and print endpoints and share no
 * state with the requests.
 */
#include "cloud/HttpClient.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QJsonDocument>
#include <QNetworkRequest>

namespace cloud {

// An empty body is a parse error, and a valid JSON array is not an object; both give nothing.
std::optional<QJsonObject> HttpClient::Response::jsonObject() const
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

HttpClient::HttpClient() = default;

void HttpClient::get(const QUrl& url, Handler handler)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    send(request, "GET", {}, std::move(handler));
}

void HttpClient::postForm(const QUrl& url, const QUrlQuery& form, Handler handler)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    send(request, "POST", form.query(QUrl::FullyEncoded).toUtf8(), std::move(handler));
}

void HttpClient::postJson(const QUrl& url, const QJsonObject& body, Handler handler)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), std::move(handler));
}

void HttpClient::putJson(const QUrl& url, const QByteArray& json, Handler handler)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    send(request, "PUT", json, std::move(handler));
}

void HttpClient::post(const QUrl& url, const QByteArray& contentType, const QByteArray& body, int timeout,
                      Handler handler)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", contentType);
    send(request, "POST", body, std::move(handler), timeout);
}

void HttpClient::send(QNetworkRequest request, const QByteArray& verb, const QByteArray& body, Handler handler,
                      int timeout)
{
    // In milliseconds, and counted while no data moves, so a slow transfer that keeps progressing
    // is not cut off. When it runs out the reply is aborted, which describe() words as a timeout.
    request.setTransferTimeout(timeout);
    // Redirects are not followed: every endpoint is known, and a redirect must
    // not carry a token or code to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.sendCustomRequest(request, verb, body);
    // The QPointer turns null when m_context is destroyed. As the last member, m_context goes
    // before m_network and the replies it owns.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, alive = QPointer<QObject>(&m_context), handler = std::move(handler)]() mutable {
        Response response;
        response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        response.body = reply->readAll();
        // Qt also reports an error for answers such as 404. Those have a status and a body the
        // caller needs, so only a reply without any status (the missing attribute reads as 0)
        // becomes a network error.
        if (response.status == 0 && reply->error() != QNetworkReply::NoError)
            response.networkError = describe(reply->error());
        // The reply is still emitting its own signal here, so it must not be deleted directly.
        reply->deleteLater();
        // Handed to the event loop: the handler may then destroy this client,
        // and whatever it holds is released there rather than inside the reply.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, handler = std::move(handler), response] {
                // Checked when the queued block runs, not when it is queued, because the client
                // may be destroyed in between.
                if (alive)
                    handler(response);
            },
            Qt::QueuedConnection);
    });
}

// Relative URLs and those without a host are refused first. Plain http then passes only for
// localhost or a literal loopback address.
bool HttpClient::isAllowedEndpoint(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    // QHostAddress parses literal addresses and does no name lookup, so any other host name gives
    // a null address and is refused, even if it would resolve to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {
// Removes every slash at the end, so "/v1//" becomes "/v1" and "/" becomes empty.
QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
} // namespace

// With the base path "/v1/" and "/token" the result is "/v1/token". The path must bring its own
// leading slash, since none is inserted. It is taken as decoded text: a "%20" in it would be
// encoded again as "%2520".
QUrl HttpClient::withPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    url.setPath(withoutTrailingSlash(base.path()) + path);
    return url;
}

// Apart from the slashes the comparison is exact, including upper and lower case.
bool HttpClient::sameLocation(const QString& a, const QString& b)
{
    return withoutTrailingSlash(a) == withoutTrailingSlash(b);
}

// User name and password are removed as well as the query and fragment.
QString HttpClient::printable(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString HttpClient::describe(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Could not connect to the server.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case QNetworkReply::TimeoutError:
    // An aborted reply ends with this error, and the transfer timeout set in send() works by
    // aborting.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("The request timed out.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The network connection was lost.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("An SSL error has occurred and a secure connection to the server cannot be made.");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("The Internet connection appears to be offline.");
    // Only the number of the error is given; the reply's own error text could contain the URL.
    default:
        return QStringLiteral("A network error occurred (%1).").arg(int(error));
    }
}

} // namespace cloud
