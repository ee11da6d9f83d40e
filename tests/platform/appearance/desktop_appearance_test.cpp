// The desktop's light or dark setting, read from a stand-in of the desktop
// portal on a session bus of the test's own (a dbus-daemon started here): the
// first answer, an older portal's way of answering, a late answer, changes
// while running however the portal came and went, the application's
// notification, and the user default that overrides it all.
#include "platform/DesktopAppearance.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/PortalStandIn.h"
#include "support/WaitFor.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"
#include "services/ThemeChangeAnnouncer.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::kAppearanceNamespace;
using testsupport::kColorSchemeKey;
using testsupport::kPortalPath;

// The test's bus, which this process takes as its session bus (the shared
// reader, which the theme test asks, is on it too).
testsupport::PortalBus& portalBus()
{
    return testsupport::processPortalBus();
}

class DesktopAppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!portalBus().isUp())
            GTEST_SKIP() << "dbus-daemon is not installed";
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        portalBus().setServing(true);
        portalBus().portal().knowsReadOne = true;
        portalBus().portal().answerDelayMs = 0;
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
        return portalBus().client(QStringLiteral("reader-%1").arg(++count));
    }

    QPalette lightPalette;
};

using Scheme = platform::DesktopAppearance::ColorScheme;

// Counts the reader's announced changes.
struct Changes
{
    explicit Changes(platform::DesktopAppearance& appearance)
    {
        QObject::connect(&appearance, &platform::DesktopAppearance::colorSchemeChanged, &appearance,
                         [this](Scheme scheme) { seen.append(scheme); });
    }
    QList<Scheme> seen;
};

// Every switch is followed and announced once, whether the portal was on the
// bus before the reader or came after it (a sender it did not know yet); a
// change sent by anyone but the portal is not taken. First in this file: the
// first reader of a process is the one that once heard nothing.
TEST_F(DesktopAppearanceTest, EverySwitchWhileRunningIsFollowedAndAnnouncedOnce)
{
    enum class Start { PortalFirst, ReaderFirst };
    for (const Start start : {Start::PortalFirst, Start::ReaderFirst}) {
        SCOPED_TRACE(int(start));
        portalBus().portal().scheme = 2;
        portalBus().setServing(start != Start::ReaderFirst);
        platform::DesktopAppearance appearance(newClient());
        Changes changes(appearance);
        if (start == Start::ReaderFirst) {
            testsupport::spin(100); // its first question found no portal
            portalBus().setServing(true);
        } else {
            ASSERT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == Scheme::Light; }));
        }
        testsupport::spin(50); // the first answer's announcement
        changes.seen.clear();

        // The same value twice is one switch.
        for (const uint value : {1u, 1u, 0u, 2u, 1u}) {
            portalBus().change(value);
            EXPECT_TRUE(testsupport::waitFor([&] {
                return appearance.colorScheme() == platform::DesktopAppearance::schemeFromValue(value);
            })) << "value " << value;
        }
        testsupport::spin(100);
        EXPECT_EQ(changes.seen, (QList<Scheme>{Scheme::Dark, Scheme::NoPreference, Scheme::Light, Scheme::Dark}));

        // Someone else on the bus says "light".
        QDBusConnection stranger = newClient();
        QDBusMessage fake = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("SettingChanged"));
        fake << kAppearanceNamespace << kColorSchemeKey << QVariant::fromValue(QDBusVariant(2u));
        ASSERT_TRUE(stranger.send(fake));
        testsupport::spin(300);
        EXPECT_EQ(appearance.colorScheme(), Scheme::Dark);
    }
}

TEST_F(DesktopAppearanceTest, TheFirstAnswerGivesTheDesktopsSchemeWithEitherWayOfAsking)
{
    struct Case
    {
        uint value;
        bool readOne;
        Scheme expected;
    };
    for (const Case& c : {Case{1, true, Scheme::Dark}, Case{2, true, Scheme::Light}, Case{1, false, Scheme::Dark},
                          Case{2, false, Scheme::Light}}) {
        portalBus().portal().scheme = c.value;
        portalBus().portal().knowsReadOne = c.readOne;
        platform::DesktopAppearance appearance(newClient());
        EXPECT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == c.expected; }))
            << "value " << c.value << (c.readOne ? " by ReadOne" : " by Read");
    }
    // Values that are no preference.
    for (const QVariant& value : {QVariant(0u), QVariant(7u), QVariant(QStringLiteral("dark"))})
        EXPECT_EQ(platform::DesktopAppearance::schemeFromValue(QVariant::fromValue(QDBusVariant(value))), Scheme::NoPreference);

    // No portal on the bus: no preference.
    portalBus().setServing(false);
    platform::DesktopAppearance without(newClient());
    testsupport::spin(200);
    EXPECT_EQ(without.colorScheme(), Scheme::NoPreference);
}

// A portal that the bus is still starting answers late: nothing waits for it,
// and its answer is applied and announced when it comes.
TEST_F(DesktopAppearanceTest, NothingWaitsForThePortalAndALateAnswerIsApplied)
{
    portalBus().portal().scheme = 1;
    portalBus().portal().answerDelayMs = 1500;
    platform::DesktopAppearance appearance(newClient());
    Changes changes(appearance);
    EXPECT_EQ(appearance.colorScheme(), Scheme::NoPreference);
    EXPECT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == Scheme::Dark; }));
    testsupport::spin(100);
    EXPECT_EQ(changes.seen, QList<Scheme>{Scheme::Dark});
}

// Beside a portal that is installed but not running (the first start after a
// login), the reader made at start-up does not have the bus start it, so that
// its chain of services does not compete with the first frame; `startPortal`
// does, once, whether or not the first question has come back by then, and
// the started portal's answer is applied when it comes.
TEST_F(DesktopAppearanceTest, APortalNotRunningIsStartedOnlyWhenAskedAndItsAnswerIsApplied)
{
    for (const bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "asked to start after the first question came back" : "asked to start at once");
        testsupport::PortalBus installed(testsupport::PortalBus::Installed::Activatable);
        ASSERT_TRUE(installed.isUp());
        installed.setServing(false);
        installed.portal().scheme = 1;
        platform::DesktopAppearance appearance(installed.client(QStringLiteral("reader-beside-an-installed-portal-%1").arg(answeredFirst)));
        Changes changes(appearance);
        if (answeredFirst) {
            testsupport::spin(300);
            EXPECT_EQ(installed.timesStarted(), 0) << "started before the first frame";
            EXPECT_EQ(appearance.colorScheme(), Scheme::NoPreference);
        }

        appearance.startPortal();
        ASSERT_TRUE(testsupport::waitFor([&] { return installed.timesStarted() == 1; }));
        installed.setServing(true); // the started portal takes its name
        EXPECT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == Scheme::Dark; }));
        appearance.startPortal();
        testsupport::spin(200);
        EXPECT_EQ(changes.seen, QList<Scheme>{Scheme::Dark});
        EXPECT_EQ(installed.timesStarted(), 1);
    }
}

// The application's theme-change notification: once per switch of the theme
// test's answer, and not for a desktop switch that a user default overrides.
TEST_F(DesktopAppearanceTest, TheApplicationIsToldOncePerSwitchOfTheTheme)
{
    // The theme test asks the shared reader, on the test's bus.
    platform::DesktopAppearance& appearance = platform::DesktopAppearance::shared();
    portalBus().change(2);
    ASSERT_TRUE(testsupport::waitFor([&] { return appearance.colorScheme() == Scheme::Light; }));
    ThemeChangeAnnouncer announcer(appearance);
    int announced = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationNames::appleInterfaceThemeChangedNotification, [&](const QVariant&) { ++announced; });

    struct Step
    {
        uint value;
        std::optional<QString> userDefault;
        int announcedSoFar;
    };
    for (const Step& step : {Step{1, std::nullopt, 1}, Step{1, std::nullopt, 1}, Step{2, std::nullopt, 2},
                             Step{1, QStringLiteral("Dark"), 3}, Step{2, QStringLiteral("Dark"), 3}}) {
        if (step.userDefault)
            platform::UserDefaults::standard().set("AppleInterfaceStyle", *step.userDefault);
        portalBus().change(step.value);
        EXPECT_TRUE(testsupport::waitFor([&] {
            return appearance.colorScheme() == platform::DesktopAppearance::schemeFromValue(step.value);
        }));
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
        portalBus().change(c.desktop);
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

