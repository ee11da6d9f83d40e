#pragma once

#include <QList>

#include <optional>

// What a kanban card shows of its task in the room right of its buttons,
// without widgets. A due date the task has is always shown: whole while the
// name keeps a readable start beside it, else in its shorter form ("MM/dd").
// The name gives up its room first: it is elided, never the date hidden.
namespace KanbanCardText {

inline constexpr int gap = 10; // between the name and the date
// The start of a long name that stays readable before the date shortens.
inline constexpr int readableCharacters = 8;

struct Placement
{
    int nameWidth = 0;           // less than the name's whole width: elided
    std::optional<int> dateForm; // index of the date form shown; none only without a date
    int dateX = 0;               // the date's left edge
    int dateWidth = 0;
    bool operator==(const Placement&) const = default;
};

// `left` and `right` bound the text room; `nameWidth` is the whole name's width
// and `readableName` the width of its readable start (the whole name when short);
// `dateWidths` are the widths of the date's forms, the whole one first (empty
// when the task has no due date).
Placement place(int left, int right, int nameWidth, int readableName, const QList<int>& dateWidths);

} // namespace KanbanCardText
