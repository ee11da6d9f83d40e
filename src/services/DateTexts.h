#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The date texts the records and statistics keep. All are written and read with
// the Gregorian calendar and plain ASCII digits whatever the user's locale, so a
// text written on one computer reads back the same on another.
namespace DateTexts {

inline const QString dateTimeFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");
inline const QString shortDateFormat = QStringLiteral("MM/dd/yyyy");

// Local date and time from "MM/dd/yyyy HH:mm:ss"; nothing when the text does not match.
std::optional<QDateTime> parseDateTime(const std::optional<QString>& text);
// The date in the local time zone written with the given format.
std::optional<QString> formatDate(const std::optional<QDateTime>& date, const QString& format);
std::optional<QString> dateTimeString(const std::optional<QDateTime>& date);
std::optional<QString> shortDateString(const std::optional<QDateTime>& date);

// ISO 8601 internet date-time: seconds precision and a required zone ("Z" or
// "+hh:mm"); written in UTC with "Z".
std::optional<QDateTime> parseInternetDateTime(const QString& text);
QString internetDateTimeString(const QDateTime& date);

// "yyyy-MM-dd" of the local day that holds the instant.
QString localDayKey(const QDateTime& date);

} // namespace DateTexts
