/*
 * Colours that depend on the theme are worked out afresh: each call runs the dark-mode test and
 * parses hex text again, so a caller that stores the returned QColor keeps the colour of the theme
 * it asked under. The colours returned by reference are built on their first call and do not
 * follow the theme. The remaining functions turn colours into hex text and back, draw widgets and
 * icons into new images, and tag a widget with a column name held as a dynamic property on the
 * widget itself.
 */
#include "services/Theme.h"

#include "platform/DesktopAppearance.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace Theme {

namespace {

// The setter and the getter must use the same name, since a dynamic property is found by its text.
const char* const kKanbanColumnProperty = "_quillmere_kanbanColumnName";

// Components as whole numbers 0..255, truncated toward zero.
int truncated255(int sixteenBit)
{
    // 65535 / 255 is 257, so an 8-bit value v stored as v * 257 comes back exactly: 20560 gives
    // 80. Values in between lose their fraction: 6554 is 25.5 steps and gives 25.
    return int((std::int64_t(sixteenBit) * 255) / 65535);
}

QColor rgb255(int r, int g, int b)
{
    QColor c;
    c.setRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), 1.0f);
    return c;
}

} // namespace

bool isDarkMode()
{
    auto& defaults = platform::UserDefaults::standard();
    // A stored default settles the answer before the desktop is asked. One that is present but
    // yields no string counts as light.
    if (defaults.contains("AppleInterfaceStyle"))
        return defaults.string("AppleInterfaceStyle").has_value();
    // The cast gives null both without an application and with one that has no GUI, and a palette
    // needs the GUI kind.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    switch (platform::DesktopAppearance::shared().colorScheme()) {
    case platform::DesktopAppearance::ColorScheme::Dark:
        return true;
    case platform::DesktopAppearance::ColorScheme::Light:
        return false;
    case platform::DesktopAppearance::ColorScheme::NoPreference:
        break;
    }
    // Reached only when the desktop states no preference: a window colour darker than half
    // lightness counts as dark.
    return app->palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor themed(const char* darkHex, const char* lightHex)
{
    return colorFromHex(QString::fromLatin1(isDarkMode() ? darkHex : lightHex));
}

QColor themeTextColor()
{
    return themed("#FFFFFF", "#505C6C");
}

QColor themeBackgroundColor()
{
    return themed("#1C2021", "#F5F7F8");
}

QColor sidebarBackgroundColor()
{
    return themed("#303440", "#FFFFFF");
}

QColor separatorColor()
{
    return isDarkMode() ? colorFromHex("#272728") : borderLineColor();
}

QColor taskPaneFillColor()
{
    // themed() takes no alpha, so the pair is chosen here, where the light colour alone is made
    // translucent.
    return isDarkMode() ? colorFromHex("#1E1F21") : colorFromHex("#5D6672", 0.1f);
}

QColor taskPaneBoxColor()
{
    return themed("#1E1F21", "#FFFFFF");
}

QColor taskItemBackgroundColor()
{
    return themed("#2A2A2C", "#FFFFFF");
}

const QColor& borderLineColor()
{
    static const QColor c = QColor::fromRgbF(0.898f, 0.909f, 0.922f, 1.0f);
    return c;
}

const QColor& primaryTextColor()
{
    // The same colour as the light member of themeTextColor(): 80, 92, 108 is 50, 5C, 6C in hex.
    static const QColor c = rgb255(80, 92, 108);
    return c;
}

const QColor& accentColor()
{
    static const QColor c = rgb255(253, 98, 70);
    return c;
}

const QColor& ringTrackColor()
{
    static const QColor c = rgb255(219, 219, 219);
    return c;
}

const QColor& workIntervalColor()
{
    static const QColor c = rgb255(240, 144, 122);
    return c;
}

const QColor& breakIntervalColor()
{
    static const QColor c = rgb255(157, 184, 160);
    return c;
}

QColor colorFromHex(const QString& hex, std::optional<float> alpha)
{
    QString text = hex.trimmed().toUpper();
    if (text.startsWith('#'))
        text.remove(0, 1);
    if (text == "CLEAR")
        return QColor(0, 0, 0, 0);
    // The length is tested after the "#" is gone. Both this blue and the transparent colour above
    // ignore the alpha argument.
    if (text.size() != 6 && text.size() != 8)
        return QColor(0, 0, 255);

    // Read hex digits from the start (an initial "0X" allowed), stopping at the first non-digit.
    qsizetype i = 0;
    if (text.startsWith("0X"))
        i = 2;
    std::uint64_t number = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c.unicode() - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c.unicode() - 'A' + 10;
        else
            break;
        number = number * 16 + std::uint64_t(digit);
    }

    // The low three bytes are blue, green and red from the right: "#1C2021" gives 28, 32 and 33.
    const double red = double((number >> 16) & 0xFF) / 255.0;
    const double green = double((number >> 8) & 0xFF) / 255.0;
    const double blue = double(number & 0xFF) / 255.0;
    double a = 1.0;
    // Eight digits carry their own alpha in the first pair, which wins over the argument:
    // "#801C2021" has alpha 128 / 255.
    if (text.size() == 8)
        a = double((number >> 24) & 0xFF) / 255.0;
    else if (alpha)
        a = double(*alpha);
    QColor color;
    color.setRgbF(float(red), float(green), float(blue), float(std::clamp(a, 0.0, 1.0)));
    return color;
}

std::optional<QString> hexString(const QColor& color, bool includeAlpha)
{
    if (!color.isValid())
        return std::nullopt;
    // toRgb() comes first because a colour may be held in another model, such as HSV.
    const QRgba64 c = color.toRgb().rgba64();
    const int r = truncated255(c.red());
    const int g = truncated255(c.green());
    const int b = truncated255(c.blue());
    const int a = truncated255(c.alpha());
    auto hex2 = [](int v) { return QString("%1").arg(v, 2, 16, QChar('0')).toUpper(); };
    // Tested before the "clear" case, so a fully transparent colour asked for with alpha still
    // gives its eight digits.
    if (includeAlpha)
        return "#" + hex2(r) + hex2(g) + hex2(b) + hex2(a);
    if (a == 0)
        return QString("clear");
    return "#" + hex2(r) + hex2(g) + hex2(b);
}

bool isLightColor(const QColor& color)
{
    if (!color.isValid())
        return false;
    const QRgba64 c = color.toRgb().rgba64();
    const double r = c.red() / 65535.0, g = c.green() / 65535.0, b = c.blue() / 65535.0;
    // The weights add up to 1000, so the sum stays within 0 and 1. Pure green gives 0.587 and is
    // light, pure red gives 0.299 and is not. Alpha plays no part.
    return (299 * r + 587 * g + 114 * b) / 1000 > 0.5;
}

QImage snapshotImage(QWidget* view)
{
    if (!view || view->size().isEmpty())
        return QImage();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the widget may not paint all of them.
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    return image;
}

QImage tintedImage(const QImage& image, const QColor& color)
{
    if (image.isNull())
        return image;
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    // SourceAtop keeps the alpha already in the image, so transparent pixels stay transparent and
    // soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), color);
    // The painter must let go of the image before it is returned.
    painter.end();
    return copy;
}

std::optional<QString> kanbanColumnName(const QWidget* collectionView)
{
    if (!collectionView)
        return std::nullopt;
    const QVariant v = collectionView->property(kKanbanColumnProperty);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

void setKanbanColumnName(QWidget* collectionView, const std::optional<QString>& name)
{
    if (!collectionView)
        return;
    // An invalid QVariant removes the dynamic property, after which kanbanColumnName() finds no
    // string and returns nothing.
    collectionView->setProperty(kKanbanColumnProperty, name ? QVariant(*name) : QVariant());
}

} // namespace Theme
