// The desktop's light or dark setting, read from a stand-in of the desktop
// portal on a session bus of the test's own (a dbus-daemon started here): the
// first reading, an older portal's way of answering, a change while running,
// and the user default that overrides it all.
#include "platform/DesktopAppearance.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/WaitFor.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

} // namespace

// The settings interface of the desktop portal, serving only the colour scheme.
// An older portal knows Read alone, which wraps the value in one more variant.
class PortalStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    std::atomic<uint> scheme{0};
    std::atomic<bool> knowsReadOne{true};

public slots:
    QDBusVariant ReadOne(const QString& settingNamespace, const QString& key)
    {
        if (!knowsReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        if (settingNamespace != kNamespace || key != kKey) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(uint(scheme));
    }

    QDBusVariant Read(const QString& settingNamespace, const QString& key)
    {
        if (settingNamespace != kNamespace || key != kKey) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
    }

signals:
    void SettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);
};

namespace {

// A session bus of its own, which this process takes as its session bus, and
// the portal stand-in on it, answering from a thread of its own while the
// reader waits on the main thread.
class PortalBus
{
public:
    static PortalBus& instance()
    {
        static PortalBus* bus = new PortalBus; // the daemon ends with the process
        return *bus;
    }

    bool isUp() const { return m_portalConnection.has_value() && m_portalConnection->isConnected(); }
    const QString& address() const { return m_address; }
    PortalStandIn& portal() { return *m_portal; }

    // Serves the portal (or withdraws it, for a desktop without one).
    void setServing(bool serving)
    {
        if (serving == m_serving)
            return;
        m_serving = serving;
        // In the portal's thread: the bus hangs its relay of the signals on the object.
        QMetaObject::invokeMethod(
            m_portal,
            [this, serving] {
                if (serving) {
                    m_portalConnection->registerObject(kPortalPath, m_portal,
                                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
                    m_portalConnection->registerService(kPortalService);
                } else {
                    m_portalConnection->unregisterService(kPortalService);
                    m_portalConnection->unregisterObject(kPortalPath);
                }
            },
            Qt::BlockingQueuedConnection);
    }

    // The desktop switches its setting, as the portal reports it.
    void change(uint scheme)
    {
        m_portal->scheme = scheme;
        QMetaObject::invokeMethod(
            m_portal, [this, scheme] { emit m_portal->SettingChanged(kNamespace, kKey, QDBusVariant(scheme)); },
            Qt::BlockingQueuedConnection);
    }

    // A reader of its own on the private bus.
    QDBusConnection client(const QString& name) { return QDBusConnection::connectToBus(m_address, name); }

private:
    PortalBus()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        m_daemon.setProgram(daemon);
        m_daemon.setArguments({"--session", "--nofork", "--print-address=1"});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // The program's own readers (the shared instance) use the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_thread.start();
        m_portal = new PortalStandIn;
        m_portal->moveToThread(&m_thread);
        m_portalConnection = QDBusConnection::connectToBus(m_address, "portal-stand-in");
        setServing(true);
    }

    QProcess m_daemon;
    QString m_address;
    QThread m_thread;
    PortalStandIn* m_portal = nullptr;
    std::optional<QDBusConnection> m_portalConnection;
    bool m_serving = false;
};

class DesktopAppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PortalBus::instance().isUp())
            GTEST_SKIP() << "dbus-daemon is not installed";
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        PortalBus::instance().setServing(true);
        PortalBus::instance().portal().knowsReadOne = true;
        lightPalette = QApplication::palette();
    }

    void TearDown() override
    {
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        QApplication::setPalette(lightPalette);
    }

    static void setDarkPalette(bool dark)
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor("#202020") : QColor("#EFEFEF"));
        QApplication::setPalette(palette);
    }

    static QDBusConnection newClient()
    {
        static int count = 0;
        return PortalBus::instance().client(QStringLiteral("reader-%1").arg(++count));
    }

    QPalette lightPalette;
};

using Scheme = platform::DesktopAppearance::ColorScheme;

TEST_F(DesktopAppearanceTest, TheFirstReadingGivesTheDesktopsSchemeWithEitherWayOfAsking)
{
    struct Case
    {
        uint value;
        bool readOne;
        Scheme expected;
    };
    const Case cases[] = {
        {1, true, Scheme::Dark},         {2, true, Scheme::Light},  {0, true, Scheme::NoPreference},
        {7, true, Scheme::NoPreference}, {1, false, Scheme::Dark},  {2, false, Scheme::Light},
    };
    for (const Case& c : cases) {
        PortalBus::instance().portal().scheme = c.value;
        PortalBus::instance().portal().knowsReadOne = c.readOne;
        platform::DesktopAppearance appearance(newClient());
        EXPECT_EQ(appearance.colorScheme(), c.expected) << "value " << c.value << (c.readOne ? " by ReadOne" : " by Read");
    }

    // No portal on the bus: no preference, at once.
    PortalBus::instance().setServing(false);
    platform::DesktopAppearance without(newClient());
    EXPECT_EQ(without.colorScheme(), Scheme::NoPreference);
}

TEST_F(DesktopAppearanceTest, AChangeWhileRunningIsFollowedAndAnnouncedOncePerSwitch)
{
    PortalBus::instance().portal().scheme = 2;
    platform::DesktopAppearance appearance(newClient());
    ASSERT_EQ(appearance.colorScheme(), Scheme::Light);
    int announced = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [&](const QVariant&) { ++announced; });

    struct Step
    {
        uint value;
        Scheme expected;
        int announcedSoFar;
    };
    // The same value again is no switch.
    for (const Step& step : {Step{1, Scheme::Dark, 1}, Step{1, Scheme::Dark, 1}, Step{0, Scheme::NoPreference, 2},
                             Step{2, Scheme::Light, 3}}) {
        PortalBus::instance().change(step.value);
        EXPECT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == step.expected; }))
            << "value " << step.value;
        testsupport::spin(100);
        EXPECT_EQ(announced, step.announcedSoFar) << "value " << step.value;
    }
}

// The whole theme test: the user default first, then the desktop's setting,
// then, with no preference, the application palette.
TEST_F(DesktopAppearanceTest, TheThemeFollowsTheDesktopUnlessTheUserDefaultSaysOtherwise)
{
    struct Case
    {
        uint desktop;
        bool darkPalette;
        std::optional<QString> userDefault; // none: not set
        bool dark;
    };
    const Case cases[] = {
        {1, false, std::nullopt, true},  {2, true, std::nullopt, false}, {0, true, std::nullopt, true},
        {0, false, std::nullopt, false}, {2, false, "Dark", true},
    };
    for (const Case& c : cases) {
        PortalBus::instance().change(c.desktop);
        ASSERT_TRUE(testsupport::waitFor([&] {
            return platform::DesktopAppearance::shared().colorScheme() == platform::DesktopAppearance::schemeFromValue(c.desktop);
        }));
        setDarkPalette(c.darkPalette);
        if (c.userDefault)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", *c.userDefault);
        else
            platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        EXPECT_EQ(Theme::isDarkMode(), c.dark) << "desktop " << c.desktop << ", palette "
                                              << (c.darkPalette ? "dark" : "light");
        EXPECT_EQ(Theme::themeBackgroundColor(), Theme::colorFromHex(c.dark ? "#1C2021" : "#F5F7F8"));
    }
}

} // namespace

#include "desktop_appearance_test.moc"
