#include "platform/TitleMetrics.h"

#include <algorithm>

namespace platform {

namespace {

// Widths by digit pattern stay few (mm:ss, h:mm:ss); kept bounded all the same.
constexpr qsizetype kMaxRemembered = 64;

bool digitsInterchangeable(const QFontMetricsF& metrics)
{
    const QString digits = QStringLiteral("0123456789");
    const double digit = metrics.horizontalAdvance(QChar('0'));
    for (QChar d : digits) {
        if (metrics.horizontalAdvance(d) != digit)
            return false;
    }
    // No kerning between a digit and its neighbours in a time.
    const QString neighbours = digits + QChar(':');
    for (QChar a : neighbours) {
        for (QChar b : neighbours) {
            if (a == ':' && b == ':')
                continue;
            if (metrics.horizontalAdvance(QString(a) + b) != metrics.horizontalAdvance(a) + metrics.horizontalAdvance(b))
                return false;
        }
    }
    return true;
}

bool isTime(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= '0' && c <= '9') || c == ':'; });
}

// The time with every digit as '0': one key for times that take the same room.
QString digitPattern(const QString& time)
{
    QString pattern = time;
    std::replace_if(pattern.begin(), pattern.end(), [](QChar c) { return c != ':'; }, QChar('0'));
    return pattern;
}

} // namespace

TitleMetrics::TitleMetrics(const QFont& font) : m_metrics(font), m_digitsInterchangeable(digitsInterchangeable(m_metrics))
{
}

double TitleMetrics::horizontalAdvance(const QString& text)
{
    if (!m_digitsInterchangeable || !isTime(text))
        return m_metrics.horizontalAdvance(text);
    const QString key = digitPattern(text);
    if (const auto known = m_widths.constFind(key); known != m_widths.constEnd())
        return *known;
    if (m_widths.size() >= kMaxRemembered)
        m_widths.clear();
    const double width = m_metrics.horizontalAdvance(text);
    m_widths.insert(key, width);
    return width;
}

} // namespace platform
