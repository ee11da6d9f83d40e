#pragma once

#include <QJsonObject>
#include <QString>

namespace platform {

// A settings file of the installation: a JSON object shipped in the bundle's
// "settings" folder, overridden key by key by a file of the same name in the
// user's configuration directory. Unreadable files are reported and skipped.
class InstallationSettings
{
public:
    // "installation.json": cloud application id, sync host, OAuth issuer, client
    // id and secret, web server host, update feed.
    static const InstallationSettings& installation();
    // "hosted-services.json": the hosted authentication and realtime database
    // settings (API_KEY, PROJECT_ID, DATABASE_URL, AUTH_HOST, SECURE_TOKEN_HOST, ...).
    static const InstallationSettings& hostedServices();

    explicit InstallationSettings(const QString& fileName);

    QString string(const QString& key, const QString& fallback = {}) const;
    const QJsonObject& values() const { return m_values; }
    // The paths read, bundle first.
    QStringList sources() const { return m_sources; }

private:
    QJsonObject m_values;
    QStringList m_sources;
};

} // namespace platform
