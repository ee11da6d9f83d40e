/*
 * Answers setting lookups from two layers: the INI file, where set() stores values, and an
 * in-memory map of registered defaults consulted when the file has no such key. The typed readers
 * go through object(), so they share that order and differ just in how they convert what it
 * returns.
 */
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

UserDefaults& UserDefaults::standard()
{
    // Built on the first call and then kept. The path depends on the application and organization
    // names, so these must be set before that call.
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/Quillmere.conf");
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // QSettings does not write on construction, so making the directory here is early enough.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const
{
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const QVariant v = object(key);
    if (!v.isValid() || !v.canConvert<QString>())
        return std::nullopt;
    return v.toString();
}

bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = object(key);
    if (!v.isValid())
        return false;
    // INI files hand back text: "true"/"false" and numbers.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == "true" || s == "yes" || s.toDouble() != 0.0;
    }
    return v.toBool();
}

double UserDefaults::doubleValue(const QString& key) const
{
    return object(key).toDouble();
}

bool UserDefaults::contains(const QString& key) const
{
    return m_settings->contains(key) || m_registered.contains(key);
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    // A registered default for the key shows through again afterwards.
    m_settings->remove(key);
}

void UserDefaults::sync()
{
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

} // namespace platform
