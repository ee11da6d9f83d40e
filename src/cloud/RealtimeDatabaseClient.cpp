/*
 * Reads and writes JSON values in the realtime database over its REST interface. A call first
 * checks the endpoint and path, then fetches the signed-in user's token, then sends the request,
 * and a failure at any step goes to the completion as text. Because the token may arrive late, the
 * steps after it first check through m_context that the client still exists. makeAutoId needs no
 * network: it builds keys from the clock and from digits remembered since the last key.
 */
#include "cloud/RealtimeDatabaseClient.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace cloud {

namespace {

// Push keys sort by time: 8 characters of milliseconds, then 12 random ones.
const char kPushChars[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// Goes from the most specific cause to the least: no connection, the server's own error text, a
// denied status, then the bare status.
QString describeFailure(const HttpClient::Response& response)
{
    if (response.networkError)
        return *response.networkError;
    if (const auto json = response.jsonObject(); json && json->value("error").isString())
        return json->value("error").toString();
    if (response.status == 401 || response.status == 403)
        return QStringLiteral("Permission denied");
    return QStringLiteral("The realtime database answered with the status %1.").arg(response.status);
}

} // namespace

RealtimeDatabaseClient::RealtimeDatabaseClient(QUrl databaseUrl, AuthSource auth)
    : m_databaseUrl(std::move(databaseUrl)), m_auth(std::move(auth))
{
}

// Queued on m_context, so a refusal arrives after the call has returned, and is dropped if the
// client is destroyed first.
void RealtimeDatabaseClient::later(std::function<void()> block)
{
    QMetaObject::invokeMethod(&m_context, std::move(block), Qt::QueuedConnection);
}

bool RealtimeDatabaseClient::isValidPath(const QString& path)
{
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The limit counts UTF-8 bytes, not characters: 400 letters "é" take 800 bytes and are
        // refused. The empty path has no segments and passes as the root.
        if (segment.toUtf8().size() > 768)
            return false;
        for (const QChar c : segment) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral(".#$[]").contains(c))
                return false;
        }
    }
    return true;
}

std::optional<QString> RealtimeDatabaseClient::problemWith(const QString& path) const
{
    if (!HttpClient::isAllowedEndpoint(m_databaseUrl))
        return QStringLiteral("The realtime database at %1 is refused: only https is allowed, except on this machine.").arg(HttpClient::printable(m_databaseUrl));
    if (!isValidPath(path))
        return QStringLiteral("The database path \"%1\" is not valid.").arg(path);
    return std::nullopt;
}

QUrl RealtimeDatabaseClient::urlFor(const QString& path, const std::optional<QString>& token) const
{
    QUrl url = m_databaseUrl;
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString encoded;
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        encoded += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    // The slash before ".json" is kept only for the root: "a/b" ends in "/a/b.json", the empty
    // path in "/.json". Segments are already percent-encoded, so the path is set as it stands.
    url.setPath(basePath + encoded + QStringLiteral("/.json").mid(encoded.isEmpty() ? 0 : 1), QUrl::StrictMode);
    if (token) {
        QUrlQuery query(url);
        query.addQueryItem("auth", QString::fromLatin1(QUrl::toPercentEncoding(*token)));
        url.setQuery(query);
    }
    return url;
}

// Calls next with one of three outcomes: a token; an error, when a user is signed in but no token
// came; or neither, when nobody is signed in, and the request then goes out without credentials.
void RealtimeDatabaseClient::withToken(std::function<void(std::optional<QString>, std::optional<QString>)> next)
{
    HostedAuth& auth = m_auth();
    if (!auth.currentUser())
        return next(std::nullopt, std::nullopt);
    auth.getIDToken([next](std::optional<QString> token, std::optional<QString> error) {
        if (!token)
            return next(std::nullopt, error.value_or(QStringLiteral("The signed-in user's ID token could not be had.")));
        next(token, std::nullopt);
    });
}

void RealtimeDatabaseClient::setValue(const QString& path, const QJsonObject& value, std::function<void(std::optional<QString>)> completion)
{
    if (auto problem = problemWith(path))
        return later([completion, problem] { completion(problem); });
    const QByteArray body = QJsonDocument(value).toJson(QJsonDocument::Compact);
    // The QPointer turns null when m_context is destroyed with the client. It must be tested
    // before any member is used, as this would dangle by then; the completion is not called in
    // that case.
    withToken([this, path, body, completion, alive = QPointer<QObject>(&m_context)](std::optional<QString> token, std::optional<QString> error) {
        if (!alive)
            return;
        if (error)
            return completion(error);
        m_http.putJson(urlFor(path, token), body, [completion](const HttpClient::Response& response) {
            completion(response.succeeded() ? std::nullopt : std::optional<QString>(describeFailure(response)));
        });
    });
}

void RealtimeDatabaseClient::readOnce(const QString& path, std::function<void(const QJsonValue&, std::optional<QString>)> completion)
{
    if (auto problem = problemWith(path))
        return later([completion, problem] { completion(QJsonValue(), problem); });
    withToken([this, path, completion, alive = QPointer<QObject>(&m_context)](std::optional<QString> token, std::optional<QString> error) {
        if (!alive)
            return;
        if (error)
            return completion(QJsonValue(), error);
        m_http.get(urlFor(path, token), [completion](const HttpClient::Response& response) {
            if (!response.succeeded())
                return completion(QJsonValue(), describeFailure(response));
            // A value of any JSON type, "null" when nothing is stored there.
            QJsonParseError parseError{};
            // The brackets make a bare value such as 5 a whole JSON array. The size test then
            // refuses an empty body, which becomes "[]", and one holding several values.
            const QJsonDocument document = QJsonDocument::fromJson("[" + response.body + "]", &parseError);
            if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
                return completion(QJsonValue(), QStringLiteral("The realtime database sent an answer that could not be read."));
            completion(document.array().first(), std::nullopt);
        });
    });
}

QString RealtimeDatabaseClient::makeAutoId()
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool sameMillisecond = now == m_lastPushTime;
    m_lastPushTime = now;
    QString id(20, QLatin1Char('-'));
    // Writes the time in base 64, lowest digit last: 130 is 2 * 64 + 2, so the first eight
    // characters are "------11". The alphabet is in ascending ASCII order, so comparing keys as
    // text compares their times.
    for (int i = 7; i >= 0; --i) {
        id[i] = QLatin1Char(kPushChars[now % 64]);
        now /= 64;
    }
    if (!sameMillisecond) {
        for (int& digit : m_lastRandom)
            digit = int(QRandomGenerator::system()->bounded(64));
    } else {
        // Keys made within one millisecond still sort in the order they were made.
        int i = 11;
        // Adds one to the remembered digits as a base 64 number: a tail of 5, 63, 63 becomes 6, 0,
        // 0.
        for (; i >= 0 && m_lastRandom[i] == 63; --i)
            m_lastRandom[i] = 0;
        if (i >= 0)
            ++m_lastRandom[i];
    }
    for (int i = 0; i < 12; ++i)
        id[8 + i] = QLatin1Char(kPushChars[m_lastRandom[i]]);
    return id;
}

} // namespace cloud
