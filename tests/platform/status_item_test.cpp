#include "platform/StatusItem.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

QImage icon(QColor colour)
{
    QImage image(36, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    for (int y = 8; y < 28; ++y)
        for (int x = 8; x < 28; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

// Whether any pixel of the picture between the two x positions (in points) is drawn.
bool inkBetween(const QImage& image, double from, double to)
{
    const qreal dpr = image.devicePixelRatio();
    for (int x = int(from * dpr); x < int(to * dpr) && x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y).alpha() > 0)
                return true;
    return false;
}

class StatusItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFont font = QGuiApplication::font();
        font.setPixelSize(14);
        item.setTitleFont(font);
        item.setIcon(icon(Qt::red), false);
        item.fitTitle("25:00");
        item.setTitleHidden(true);
        item.setLength(item.iconWidth());
    }

    platform::StatusItem item;
};

TEST_F(StatusItemTest, DrawsTheIconAndTheVisibleTitleIntoOnePicture)
{
    EXPECT_DOUBLE_EQ(item.iconWidth(), 18);
    EXPECT_GT(item.titleWidth(), 30);
    EXPECT_EQ(item.renderedImage().width(), 36);
    EXPECT_EQ(item.toolTip(), QGuiApplication::applicationDisplayName());

    item.setTitleHidden(false);
    item.setLength(item.titleWidth() + item.iconWidth() + 5);
    item.setTitle("24:59");
    const QImage shown = item.renderedImage();
    shown.save(QString::fromLocal8Bit(qgetenv("QUILLMERE_BUILD_DIR")) + "/status_item.png");
    EXPECT_EQ(shown.width() / shown.devicePixelRatio(), std::ceil(item.length()));
    EXPECT_EQ(shown.height() / shown.devicePixelRatio(), platform::StatusItem::thickness);
    EXPECT_TRUE(inkBetween(shown, 0, 18));
    EXPECT_TRUE(inkBetween(shown, 23, item.length()));
    EXPECT_EQ(item.toolTip(), "24:59");

    // Hidden: the label's text stays, but nothing of it is drawn.
    item.setTitleHidden(true);
    item.setLength(item.iconWidth());
    EXPECT_EQ(item.title(), "24:59");
    EXPECT_FALSE(inkBetween(item.renderedImage(), 19, 100));
}

TEST_F(StatusItemTest, ALongerTitleWidensTheLabelInsteadOfCuttingIt)
{
    const double fitted = item.titleWidth();
    item.setTitleHidden(false);
    item.setLength(fitted + item.iconWidth() + 5);
    item.setTitle("100:00");
    EXPECT_GT(item.titleWidth(), fitted);
    EXPECT_DOUBLE_EQ(item.length(), item.titleWidth() + item.iconWidth() + 5);
    // Shorter texts keep the wider label.
    item.setTitle("99:59");
    EXPECT_GT(item.titleWidth(), fitted);

    // While hidden the item keeps the icon's width.
    platform::StatusItem other;
    other.setIcon(icon(Qt::red), false);
    other.fitTitle("25:00");
    other.setTitleHidden(true);
    other.setLength(other.iconWidth());
    other.setTitle("100:00");
    EXPECT_DOUBLE_EQ(other.length(), 18);
}

TEST_F(StatusItemTest, TemplateIconsTakeTheBarsTextColour)
{
    item.setIcon(icon(Qt::black), true);
    const QImage image = item.renderedImage();
    const QColor drawn = image.pixelColor(18, 22);
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    EXPECT_EQ(drawn.rgb(), text.rgb());
    EXPECT_TRUE(item.iconIsTemplate());
}

TEST_F(StatusItemTest, AClickRunsTheActionAndWithoutATrayThereIsNoButtonGeometry)
{
    int clicks = 0;
    item.performClick();
    item.setAction([&] { ++clicks; });
    item.performClick();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(item.buttonGeometry().has_value());
}

} // namespace
