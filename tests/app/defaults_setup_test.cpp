/*
 * Runs the font registration that start-up depends on, then asks platform::Fonts for the results.
 * registerFonts returns no value on success, or the error text of the first font that fails, and
 * takes a directory that replaces the bundle's. The console capture shows how many fonts were
 * loaded.
 */
#include "app/DefaultsSetup.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DefaultsSetupTest, RegistersTheBundleFontsUnderTheInterfaceFamilyNames)
{
    platform::Console::Capture capture;
    EXPECT_EQ(DefaultsSetup::registerFonts(), std::nullopt);
    // An assertion, because the lines below index both entries.
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_TRUE(capture.lines()[0].startsWith("Font loaded: Open Sans")) << capture.lines()[0].toStdString();
    EXPECT_TRUE(capture.lines()[1].startsWith("Font loaded: Open Sans")) << capture.lines()[1].toStdString();
    EXPECT_TRUE(capture.lines()[1].contains("segoeuil.ttf"));

    const auto regular = platform::Fonts::named("SegoeUI", 14);
    ASSERT_TRUE(regular.has_value());
    EXPECT_EQ(QFontInfo(*regular).family(), "Open Sans");
    EXPECT_EQ(QFontInfo(*regular).pixelSize(), 14);
    const auto light = platform::Fonts::named("SegoeUI-Light", 18);
    ASSERT_TRUE(light.has_value());
    // A prefix, so a light face reported as "Open Sans Light" passes too.
    EXPECT_TRUE(QFontInfo(*light).family().startsWith("Open Sans"));
    EXPECT_EQ(QFontInfo(*light).weight(), QFont::Light);
}

TEST(DefaultsSetupTest, AMissingOrUnreadableFontStopsStartUp)
{
    QTemporaryDir dir;
    // The first font is missing.
    EXPECT_EQ(DefaultsSetup::registerFonts(dir.path()), "Failed to load font: segoe-ui-regular from bundle");

    // The first is fine, the second is no font at all.
    QFile::copy(platform::Bundle::resourcePath("fonts/segoe-ui-regular.ttf"), dir.filePath("segoe-ui-regular.ttf"));
    QFile garbage(dir.filePath("segoeuil.ttf"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a font");
    // Closing flushes the text to disk before registerFonts reads the file.
    garbage.close();
    // Started only now, so the failed first call adds nothing to the count.
    platform::Console::Capture capture;
    EXPECT_EQ(DefaultsSetup::registerFonts(dir.path()), "Failed to load font: segoeuil from bundle");
    EXPECT_EQ(capture.lines().size(), 1); // only the first was loaded
}

TEST(DefaultsSetupTest, AnUnknownFamilyFallsBackToTheSystemFontOfTheSameSize)
{
    // named leaves the choice to its caller by returning an empty optional; namedOrSystem always
    // yields a font.
    EXPECT_FALSE(platform::Fonts::named("NoSuchFamily", 13).has_value());
    const QFont font = platform::Fonts::namedOrSystem("NoSuchFamily", 13);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.family(), QApplication::font().family());
}

} // namespace
