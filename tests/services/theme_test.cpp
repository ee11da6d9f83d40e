/*
 * Pins down the theme helpers: hex text to colour and back, the light and dark decisions, the
 * fixed colours, the column name tagged onto a view, and image tinting and snapshots. Parsing and
 * printing are not mirror images, since eight-digit text is read alpha first but printed alpha
 * last, and printing truncates where rounding might be expected. Dark mode depends on
 * application-wide state, so its tests use a fixture that restores it.
 */
#include "platform/UserDefaults.h"
#include "services/NotificationNames.h"
#include "services/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Rgba
{
    double r, g, b, a;
};

// QColor keeps 16-bit channels, so a component can differ from the exact fraction by about
// 0.00002. The tolerance absorbs that and still catches an error of one 8-bit step, about 0.004.
void expectColor(const QColor& c, Rgba want)
{
    const QColor rgb = c.toRgb();
    EXPECT_NEAR(rgb.redF(), want.r, 1e-4);
    EXPECT_NEAR(rgb.greenF(), want.g, 1e-4);
    EXPECT_NEAR(rgb.blueF(), want.b, 1e-4);
    EXPECT_NEAR(rgb.alphaF(), want.a, 1e-4);
}

// The answer for text that does not have six or eight characters once it is cleaned up.
const Rgba kBlue{0, 0, 1, 1};
const Rgba kClear{0, 0, 0, 0};

TEST(ColorFromHexTest, ReadsSixAndEightDigitsWithTheirRules)
{
    struct Case
    {
        const char* text;
        std::optional<float> alpha;
        Rgba want;
    };
    // Surrounding space and one leading # are dropped and case is ignored; then the length
    // decides. "##1C2021" keeps one # and so has seven characters, which is neither six nor eight.
    // "0X00FF" has six and is read with its 0X prefix as 0x00FF, which puts 255 in blue.
    const Case cases[] = {
        {"#1C2021", std::nullopt, {28 / 255.0, 32 / 255.0, 33 / 255.0, 1}},
        {"  1c2021\n", std::nullopt, {28 / 255.0, 32 / 255.0, 33 / 255.0, 1}},
        {"#5D6672", 0.5f, {0x5D / 255.0, 0x66 / 255.0, 0x72 / 255.0, 0.5}},
        // Eight digits are AARRGGBB and the alpha argument is ignored.
        {"80FF0000", 0.2f, {1, 0, 0, 128 / 255.0}},
        // Reading stops at the first non-digit: 12G456 is 0x12.
        {"12G456", std::nullopt, {0, 0, 18 / 255.0, 1}},
        {"0X00FF", std::nullopt, {0, 0, 1, 1}},
        {"#FFF", std::nullopt, kBlue},
        {"", std::nullopt, kBlue},
        {"##1C2021", std::nullopt, kBlue},
        {"#1C20210", std::nullopt, kBlue},
        {"clear", std::nullopt, kClear},
        {"#CLEAR", std::nullopt, kClear},
        {" #Clear ", std::nullopt, kClear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectColor(Theme::colorFromHex(QString::fromLatin1(c.text), c.alpha), c.want);
    }
}

TEST(HexStringTest, PrintsTruncatedComponents)
{
    const QColor parsed = Theme::colorFromHex("#1C2021");
    EXPECT_EQ(Theme::hexString(parsed), "#1C2021");
    EXPECT_EQ(Theme::hexString(parsed, true), "#1C2021FF");
    // Alpha comes last when printed, first when parsed.
    EXPECT_EQ(Theme::hexString(Theme::colorFromHex("80FF0000"), true), "#FF000080");
    // Whatever alpha is below 1/255 prints as clear without alpha, digits with it.
    QColor faint;
    // 0.003 of 255 is 0.765, which truncates to an alpha of 0; 1/255 is about 0.0039.
    faint.setRgbF(0.5f, 0.5f, 0.5f, 0.003f);
    EXPECT_EQ(Theme::hexString(faint), "clear");
    EXPECT_EQ(Theme::hexString(Theme::colorFromHex("clear")), "clear");
    EXPECT_EQ(Theme::hexString(Theme::colorFromHex("clear"), true), "#00000000");
    // Truncation, not rounding: 0.999 of 255 is 254.7, printed FE.
    QColor almost;
    almost.setRgbF(0.999f, 0, 0, 1);
    EXPECT_EQ(Theme::hexString(almost), "#FE0000");
    // An invalid colour has no text at all, unlike a transparent one, which prints as "clear".
    EXPECT_EQ(Theme::hexString(QColor()), std::nullopt);
    // What is printed reads back the same.
    for (const char* hex : {"#000000", "#FFFFFF", "#505C6C", "#FD6246", "#9DB8A0"})
        EXPECT_EQ(Theme::hexString(Theme::colorFromHex(hex)), QString::fromLatin1(hex));
}

TEST(IsLightColorTest, IsAboveOneHalfOfPerceivedBrightness)
{
    EXPECT_TRUE(Theme::isLightColor(Qt::white));
    // The neighbouring greys sit on either side of the limit: 128/255 is about 0.502 and 127/255
    // about 0.498.
    EXPECT_TRUE(Theme::isLightColor(QColor(128, 128, 128)));
    EXPECT_FALSE(Theme::isLightColor(QColor(127, 127, 127)));
    EXPECT_FALSE(Theme::isLightColor(Theme::colorFromHex("#505C6C")));
    EXPECT_FALSE(Theme::isLightColor(Qt::black));
    EXPECT_FALSE(Theme::isLightColor(QColor()));
    // Exactly one half is not light (0.5 itself has no 16-bit grey; this mix has it).
    EXPECT_FALSE(Theme::isLightColor(QColor::fromRgba64(0, 55734, 453)));
    // With weights of 0.587 for green and 0.114 for blue, 55734 and 453 give 32715.858 + 51.642 =
    // 32767.5, exactly half of 65535. One more step of green tips it over.
    EXPECT_TRUE(Theme::isLightColor(QColor::fromRgba64(0, 55735, 453)));
}

class ThemeModeTest : public ::testing::Test
{
protected:
    // The standard defaults and the application palette are shared by the whole process, so values
    // left behind would change what later tests see.
    void TearDown() override
    {
        platform::UserDefaults::standard().remove("AppleInterfaceStyle");
        QApplication::setPalette(QPalette());
    }
};

TEST_F(ThemeModeTest, DarkExactlyWhenTheDefaultHoldsAnyValueElseByThePalette)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove("AppleInterfaceStyle");
    // With the key removed the palette decides, so a light one is set explicitly instead of
    // relying on the desktop's own.
    QApplication::setPalette(QPalette(Qt::white));
    EXPECT_FALSE(Theme::isDarkMode());
    EXPECT_EQ(Theme::themeTextColor().name(), "#505c6c");
    EXPECT_EQ(Theme::themeBackgroundColor().name(), "#f5f7f8");

    defaults.set("AppleInterfaceStyle", "Dark");
    EXPECT_TRUE(Theme::isDarkMode());
    EXPECT_EQ(Theme::themeTextColor().name(), "#ffffff");
    EXPECT_EQ(Theme::themeBackgroundColor().name(), "#1c2021");
    defaults.set("AppleInterfaceStyle", "Anything");
    EXPECT_TRUE(Theme::isDarkMode()); // the value is not looked at

    defaults.remove("AppleInterfaceStyle");
    QPalette dark;
    dark.setColor(QPalette::Window, QColor("#202124"));
    QApplication::setPalette(dark);
    EXPECT_TRUE(Theme::isDarkMode()); // asked afresh, not cached
}

TEST(ColourConstantsTest, HaveTheirComponents)
{
    // Red shows the truncation: 0.898 of 255 is 228.99, printed as E4 (228), where rounding would
    // give E5.
    EXPECT_EQ(Theme::hexString(Theme::borderLineColor()), "#E4E7EB"); // 0.898, 0.909, 0.922 truncated
    EXPECT_EQ(Theme::hexString(Theme::primaryTextColor()), "#505C6C");
    EXPECT_EQ(Theme::hexString(Theme::accentColor()), "#FD6246");
    EXPECT_EQ(Theme::hexString(Theme::ringTrackColor()), "#DBDBDB");
    EXPECT_EQ(Theme::hexString(Theme::workIntervalColor()), "#F0907A");
    EXPECT_EQ(Theme::hexString(Theme::breakIntervalColor()), "#9DB8A0");
    EXPECT_EQ(NotificationNames::appleInterfaceThemeChangedNotification, "AppleInterfaceThemeChangedNotification");
}

TEST(KanbanColumnTagTest, ReadsOnlyAStringThatWasSet)
{
    QListView view;
    EXPECT_EQ(Theme::kanbanColumnName(&view), std::nullopt);
    Theme::setKanbanColumnName(&view, QString("Doing"));
    EXPECT_EQ(Theme::kanbanColumnName(&view), "Doing");
    Theme::setKanbanColumnName(&view, std::nullopt);
    EXPECT_EQ(Theme::kanbanColumnName(&view), std::nullopt);
    // An integer could be converted to the text "42", so the reader has to check the stored type
    // and not merely convert it.
    view.setProperty("_quillmere_kanbanColumnName", 42);
    EXPECT_EQ(Theme::kanbanColumnName(&view), std::nullopt);
    EXPECT_EQ(Theme::kanbanColumnName(nullptr), std::nullopt);
}

TEST(ImageUtilitiesTest, TintKeepsTransparencyAndSnapshotCoversTheBounds)
{
    QImage image(4, 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Filling it makes the two that are not set below fully
    // transparent.
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(0, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(10, 20, 30, 128));
    // Converted out of the premultiplied format so that the pixels can be compared as plain colour
    // and alpha.
    const QImage tinted = Theme::tintedImage(image, QColor("#5C5DAF")).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tinted.pixelColor(0, 0), QColor("#5C5DAF"));
    EXPECT_EQ(tinted.pixelColor(1, 0).alpha(), 128);
    // At half alpha the premultiplied colour is rounded on the way in and out, so red may be off
    // by a step or two.
    EXPECT_NEAR(tinted.pixelColor(1, 0).red(), 0x5C, 2);
    EXPECT_EQ(tinted.pixelColor(2, 0).alpha(), 0);
    EXPECT_TRUE(Theme::tintedImage(QImage(), Qt::red).isNull());

    QLabel label("Drag me");
    // A label does not paint its own background by default; without this the pixel sampled near
    // the corner, away from the text, would not have to show the palette colour.
    label.setAutoFillBackground(true);
    label.setPalette(QPalette(QColor("#ABCDEF")));
    label.resize(80, 20);
    const QImage snapshot = Theme::snapshotImage(&label);
    EXPECT_EQ(snapshot.size(), QSize(80, 20));
    EXPECT_EQ(QColor(snapshot.pixel(1, 1)).name(), "#abcdef");
    QLabel empty;
    empty.resize(0, 0);
    EXPECT_TRUE(Theme::snapshotImage(&empty).isNull());
}

} // namespace
