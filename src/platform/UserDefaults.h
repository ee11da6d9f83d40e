#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace platform {

// The user defaults: values kept in an INI file in the user's configuration
// directory, with registered defaults that answer when no value was set.
class UserDefaults
{
public:
    // The application's defaults ("<config>/Quillmere/Quillmere.conf").
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath);

    void registerDefaults(const QVariantMap& defaults);

    // The value set by the user, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    bool boolValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    bool contains(const QString& key) const;

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

    QString filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace platform
