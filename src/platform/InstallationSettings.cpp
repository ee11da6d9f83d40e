/*
 * Merges up to two JSON files into one set of values, the bundled file first and the user's
 * second, and answers string lookups from the result. Each of the two shared instances is built on
 * its first call and kept for the rest of the process, so a file edited later does not change it.
 */
#include "platform/InstallationSettings.h"

#include "platform/Bundle.h"
#include "platform/Console.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace platform {

const InstallationSettings& InstallationSettings::installation()
{
    static const InstallationSettings settings("installation.json");
    return settings;
}

const InstallationSettings& InstallationSettings::hostedServices()
{
    static const InstallationSettings settings("hosted-services.json");
    return settings;
}

InstallationSettings::InstallationSettings(const QString& fileName)
{
    const QString bundled = Bundle::resourcePath("settings/" + fileName);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/" + fileName;
    for (const QString& path : {bundled, user}) {
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Console::print("Unable to read the settings file " + path + ": " + file.errorString());
            continue;
        }
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            Console::print("The settings file " + path + " is not a JSON object: " + error.errorString());
            continue;
        }
        const QJsonObject obj = doc.object();
        // Inserting replaces an existing key, so the user's file wins because it is read second. A
        // nested object is replaced whole, not merged.
        for (auto it = obj.begin(); it != obj.end(); ++it)
            m_values.insert(it.key(), it.value());
        m_sources << path;
    }
}

// A value that is not a JSON string, such as a number, counts as missing and gives the fallback.
QString InstallationSettings::string(const QString& key, const QString& fallback) const
{
    const auto v = m_values.value(key);
    return v.isString() ? v.toString() : fallback;
}

} // namespace platform
