#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace platform {

// The desktop's light or dark preference: the freedesktop appearance setting
// ("org.freedesktop.appearance" / "color-scheme") that the desktop portal
// serves on the session bus. The value is asked for without waiting as the
// object is made; the first look at it waits for the answer at most
// `readTimeoutMs`. A change while running ("SettingChanged") posts the theme
// change name, as a palette change does.
class DesktopAppearance : public QObject
{
    Q_OBJECT

public:
    enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

    // The portal either answers quickly or not at all (no portal, a desktop
    // that starts it on demand and is slow about it): then the palette decides
    // until the desktop reports a change.
    static constexpr int readTimeoutMs = 300;

    explicit DesktopAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopAppearance() override;

    // The instance on the session bus, made on first use.
    static DesktopAppearance& shared();

    // The desktop's preference; no preference when no portal answered.
    ColorScheme colorScheme();

    // A value of the setting as it comes over the bus (an unsigned number,
    // inside one or two variants): 1 dark, 2 light, anything else none.
    static ColorScheme schemeFromValue(const QVariant& value);

signals:
    void colorSchemeChanged();

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void take(QDBusPendingCallWatcher* watcher);
    void apply(ColorScheme scheme);

    QDBusConnection m_bus;
    QPointer<QDBusPendingCallWatcher> m_pending;
    QString m_pendingMethod;
    ColorScheme m_scheme = ColorScheme::NoPreference;
};

} // namespace platform
