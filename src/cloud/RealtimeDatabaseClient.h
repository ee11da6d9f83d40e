#pragma once

#include "cloud/HostedAuth.h"
#include "cloud/HttpClient.h"
#include "cloud/RealtimeDatabase.h"

#include <QObject>
#include <QUrl>

#include <array>

namespace cloud {

// The realtime database over its REST interface: "<DATABASE_URL>/<path>.json",
// with the signed-in user's ID token as "auth" when there is one.
class RealtimeDatabaseClient : public RealtimeDatabase
{
public:
    using AuthSource = std::function<HostedAuth&()>;

    explicit RealtimeDatabaseClient(QUrl databaseUrl, AuthSource auth = &HostedAuth::auth);

    void setValue(const QString& path, const QJsonObject& value, std::function<void(std::optional<QString>)> completion) override;
    void readOnce(const QString& path, std::function<void(const QJsonValue&, std::optional<QString>)> completion) override;
    QString makeAutoId() override;

    // Keys may not be empty or hold ". # $ [ ]", a control character, or more than 768 bytes.
    static bool isValidPath(const QString& path);

private:
    // Runs the request with the user's ID token (or none when nobody is signed
    // in); an error when the token could not be had.
    void withToken(std::function<void(std::optional<QString> token, std::optional<QString> error)> next);
    std::optional<QString> problemWith(const QString& path) const;
    QUrl urlFor(const QString& path, const std::optional<QString>& token) const;
    void later(std::function<void()> block);

    QUrl m_databaseUrl;
    AuthSource m_auth;
    qint64 m_lastPushTime = 0;
    std::array<int, 12> m_lastRandom{};
    HttpClient m_http;
    QObject m_context;
};

} // namespace cloud
