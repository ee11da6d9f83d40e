#include "platform/TitleMetrics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

QFont pixelFont(const QString& family, int pixels, bool bold = false)
{
    QFont font = family.isEmpty() ? QGuiApplication::font() : QFont(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Whatever it remembers, every text measures as the font measures it: times in
// the order a countdown shows them (a pattern first met with other digits, the
// hour that widens the label), and texts that are no times.
TEST(TitleMetricsTest, MeasuresEveryTextAsTheFontDoes)
{
    const QFont fonts[] = {pixelFont({}, 14),           pixelFont("DejaVu Sans", 14), pixelFont("DejaVu Sans", 14, true),
                           pixelFont("DejaVu Serif", 13), pixelFont("DejaVu Sans Mono", 14), pixelFont("Open Sans", 14),
                           pixelFont("Open Sans", 22, true)};
    const QStringList texts = {"25:00", "24:59", "11:11", "10:01", "00:00", "100:00", "99:59", "1:00:00",
                               "",      ":",     "Paused", "W 11", "25:00 left", "١٢:٣٤"};
    for (const QFont& font : fonts) {
        platform::TitleMetrics metrics(font);
        const QFontMetricsF exact(font);
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& text : texts)
                EXPECT_EQ(metrics.horizontalAdvance(text), exact.horizontalAdvance(text))
                    << font.family().toStdString() << " " << font.pixelSize() << "px, \"" << text.toStdString() << "\"";
        }
    }
}

} // namespace
