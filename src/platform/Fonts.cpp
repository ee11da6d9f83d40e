#include "platform/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace platform::Fonts {

namespace {

// The installed family a name stands for: itself or one of its substitutes.
// The list of installed families is looked in first: resolving a name through
// the system's font configuration (what `hasFamily` does) costs far more, and
// some views ask once per row.
std::optional<QString> installedFamily(const QString& family)
{
    const auto firstOf = [&family](const auto& has) -> std::optional<QString> {
        if (has(family))
            return family;
        for (const QString& substitute : QFont::substitutes(family)) {
            if (has(substitute))
                return substitute;
        }
        return std::nullopt;
    };
    const QStringList installed = QFontDatabase::families();
    if (auto found = firstOf([&installed](const QString& name) { return installed.contains(name, Qt::CaseInsensitive); }))
        return found;
    return firstOf([](const QString& name) { return QFontDatabase::hasFamily(name); });
}

} // namespace

std::optional<QFont> named(const QString& name, double points)
{
    if (name.isEmpty())
        return std::nullopt;
    const int pixels = std::max(1, int(std::lround(points)));
    if (installedFamily(name)) {
        QFont font(name);
        font.setPixelSize(pixels);
        return font;
    }
    // A PostScript-style name, "Family-Style" ("SegoeUI-Light").
    const qsizetype dash = name.lastIndexOf('-');
    if (dash <= 0)
        return std::nullopt;
    const auto family = installedFamily(name.left(dash));
    const QString style = name.mid(dash + 1);
    if (!family || !QFontDatabase::styles(*family).contains(style))
        return std::nullopt;
    QFont font = QFontDatabase::font(*family, style, pixels);
    font.setPixelSize(pixels);
    return font;
}

QFont namedOrSystem(const QString& family, double points)
{
    if (auto font = named(family, points))
        return *font;
    return system(points);
}

QFont system(double points, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setBold(bold);
    return font;
}

} // namespace platform::Fonts
