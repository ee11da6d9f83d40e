#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusVariant;

namespace platform {

// The desktop's light or dark preference: the freedesktop appearance setting
// ("org.freedesktop.appearance" / "color-scheme") that the desktop portal
// serves on the session bus. As the object is made, a portal that is already
// running is asked; one that is not is left alone until `startPortal()`,
// since starting it starts a chain of the desktop's services (document
// portal, permission store, keyring) whose work competes with the program's
// first frame. Nothing ever waits for an answer: until the portal answers
// there is no preference, and the answer, however late, is announced through
// `colorSchemeChanged`, as is every "SettingChanged" of the portal while
// running.
class DesktopAppearance : public QObject
{
    Q_OBJECT

public:
    enum class ColorScheme { NoPreference = 0, Dark = 1, Light = 2 };

    explicit DesktopAppearance(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopAppearance() override;

    // The instance on the session bus, made on first use.
    static DesktopAppearance& shared();

    // The desktop's preference as last heard; no preference before the portal's
    // first answer. Never waits.
    ColorScheme colorScheme();

    // Asks again, letting the bus start the portal, unless the portal has
    // answered already. Asked once; later calls change nothing.
    void startPortal();

    // A value of the setting as it comes over the bus (an unsigned number,
    // inside one or two variants): 1 dark, 2 light, anything else none.
    static ColorScheme schemeFromValue(const QVariant& value);

signals:
    void colorSchemeChanged(platform::DesktopAppearance::ColorScheme scheme);

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value,
                        const QDBusMessage& message);

private:
    void read(const QString& method, bool startingThePortal);
    void take(QDBusPendingCallWatcher* watcher);
    void askOwner();
    void apply(ColorScheme scheme, quint64 heardAt);

    QDBusConnection m_bus;
    QPointer<QDBusPendingCallWatcher> m_pending;
    QString m_pendingMethod;
    bool m_pendingStarts = false;
    // Whether the bus may start the portal for a question, and whether a
    // question that did has been sent.
    bool m_mayStartPortal = false;
    bool m_askedStartingThePortal = false;
    // The portal's unique name on the bus, once known: only its changes count.
    QString m_owner;
    // Changes heard from a sender not yet known to be the portal, newest last,
    // kept until the bus says who owns the portal's name.
    struct Unverified
    {
        QString sender;
        ColorScheme scheme;
        quint64 heardAt;
    };
    QList<Unverified> m_unverified;
    bool m_askingOwner = false;
    bool m_announceLater = false;
    // Every answer and change is numbered as it arrives; an older one never
    // overrides a newer one, whatever order they are checked in.
    quint64 m_heard = 0;
    quint64 m_appliedAt = 0;
    ColorScheme m_scheme = ColorScheme::NoPreference;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::DesktopAppearance::ColorScheme)
