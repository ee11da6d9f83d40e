#pragma once

#include <QFontMetricsF>
#include <QHash>
#include <QString>

namespace platform {

// The width of label texts in one font, for a label that changes every second
// (a countdown): shaping the text on every change would cost more than the rest
// of the tick. Where the font's digits take the same room whatever digit or
// colon stands beside them, times (digits and colons) that differ only in their
// digits are one measurement; other texts are measured as they come.
class TitleMetrics
{
public:
    explicit TitleMetrics(const QFont& font);

    // The same as QFontMetricsF::horizontalAdvance for the font.
    double horizontalAdvance(const QString& text);

private:
    QFontMetricsF m_metrics;
    bool m_digitsInterchangeable;
    QHash<QString, double> m_widths;
};

} // namespace platform
