/*
 * Turns the text of the interval fields into numbers and back, driven by one table of units,
 * defaults and limits. Loading gives a bare number, an ended edit adds the unit, and saving strips
 * the unit before parsing and checking the range.
 */
#include "ui/settings/IntervalSettingsFields.h"

#include <limits>

namespace IntervalSettingsFields {

const std::array<Field, Count>& fields()
{
    static const std::array<Field, Count> table = {{
        {"Target Intervals", "11 Intervals per day", " intervals today", 10, 0},
        {"Work Interval", "25 minutes", " minutes", 25, 1},
        {"Short Break", "5 minutes", " minutes", 5, 1},
        {"Long Break", "15 minutes", " minutes", 15, 1},
        {"Long Break After", "4 intervals", " intervals", 4, 1},
    }};
    return table;
}

std::optional<std::int64_t> readNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text and a lone sign both end here, as neither has a digit.
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the smallest value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests the next step before it can overflow. Division truncates toward zero, so from
        // -922337203685477580 the digit 8 still fits and gives the lowest value, while 9 is
        // refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<QString> rewrittenText(Index field, const QString& text)
{
    const auto number = readNumber(text);
    if (!number)
        return std::nullopt;
    // Going through the number also normalizes the text: "+030" in Work Interval becomes "30
    // minutes".
    return QString::number(*number) + fields()[field].unit;
}

QString loadedText(Index field, const std::optional<std::int64_t>& stored)
{
    return QString::number(stored.value_or(fields()[field].defaultValue));
}

std::variant<Values, QString> valuesToSave(const Texts& texts)
{
    Values values;
    for (int i = 0; i < Count; ++i) {
        const Field& field = fields()[i];
        QString text = texts[i];
        // The unit includes its leading space, so "25 minutes" leaves "25".
        text.remove(field.unit, Qt::CaseSensitive);
        if (text.isEmpty())
            continue; // absent: every reader falls back to the default
        const auto number = readNumber(text);
        // The first bad field ends the save. 0 passes for Target Intervals but is refused for Work
        // Interval, whose minimum is 1.
        if (!number || *number < field.minimum || *number > maximum)
            return QString("%1 must be a whole number from %2 to %3.").arg(field.label).arg(field.minimum).arg(maximum);
        values[i] = number;
    }
    return values;
}

} // namespace IntervalSettingsFields
