#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

// What the interval settings pane's five fields mean: their texts, defaults and
// units, how an ended edit is rewritten and how a save reads them. Kept apart
// from the widgets so that every typed text can be checked without a screen.
namespace IntervalSettingsFields {

enum Index { TargetIntervals, WorkInterval, ShortBreak, LongBreak, LongBreakAfter, Count };

struct Field
{
    QString label;
    QString placeholder;
    QString unit;          // appended when an edit ends, removed again on save
    std::int64_t defaultValue;
    std::int64_t minimum;  // the timer needs lengths and a rhythm of at least 1
};

// The largest value a field takes: a day, in minutes or in intervals.
constexpr std::int64_t maximum = 1440;

// In the order of the pane and of the store's arguments.
const std::array<Field, Count>& fields();

using Texts = std::array<QString, Count>;
using Values = std::array<std::optional<std::int64_t>, Count>;

// The whole text as a whole number: an optional sign and one or more ASCII
// digits, nothing else, within the 64-bit range.
std::optional<std::int64_t> readNumber(const QString& text);

// The text an ended edit leaves: the number followed by the field's unit, or
// nothing (the text stays) when the text gives no number.
std::optional<QString> rewrittenText(Index field, const QString& text);

// The text a stored value (or the default, when none is stored) is shown with.
QString loadedText(Index field, const std::optional<std::int64_t>& stored);

// The values to save: each field's text without its unit; an empty field is
// absent (the default applies). A field that gives no number, or one outside
// its range, refuses the save with the message to show.
std::variant<Values, QString> valuesToSave(const Texts& texts);

} // namespace IntervalSettingsFields
