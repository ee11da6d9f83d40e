/*
 * Converts between instants and the texts that are stored, with absent or unreadable input giving
 * an empty optional instead of an error. The local formats share formatDate(), while the internet
 * format is checked by hand and normalized to UTC.
 */
#include "services/DateTexts.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace DateTexts {

std::optional<QDateTime> parseDateTime(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // QDateTime::fromString with a format uses the C locale and the Gregorian calendar.
    const QDateTime parsed = QDateTime::fromString(*text, dateTimeFormat);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QString> formatDate(const std::optional<QDateTime>& date, const QString& format)
{
    if (!date || !date->isValid())
        return std::nullopt;
    return date->toLocalTime().toString(format);
}

std::optional<QString> dateTimeString(const std::optional<QDateTime>& date)
{
    return formatDate(date, dateTimeFormat);
}

std::optional<QString> shortDateString(const std::optional<QDateTime>& date)
{
    return formatDate(date, shortDateFormat);
}

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:([Zz])|([+-])(\d{2}):?(\d{2}))$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks digits only; these types reject values such as February 30 or hour 24.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    // Without a "Z" the pattern guarantees a sign, hours and minutes.
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (m.captured(8) == "-" ? -1 : 1);
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 10:00:00+02:00 has 7200
    // seconds and becomes 08:00:00 UTC.
    const QDateTime utc = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    return utc;
}

QString internetDateTimeString(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString localDayKey(const QDateTime& date)
{
    // The day can differ from the UTC one: 23:30 UTC on March 1 gives March 2 at UTC+1.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace DateTexts
