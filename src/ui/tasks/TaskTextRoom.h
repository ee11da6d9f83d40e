#pragma once

#include <QList>

#include <optional>

// How a task row or a kanban card shares the room right of its buttons between
// the task's name and its due date, without widgets. The name keeps its room
// before the date does: the date is shown whole only while the name keeps it,
// then in its shorter form, and otherwise gives way; the name is elided only
// when it does not fit even alone.
namespace TaskTextRoom {

// The name keeps its room while it has its whole width, or at least this share
// of the text room (a long name does not push the date out of a wide row).
inline constexpr double nameShare = 3.0 / 4.0;
inline constexpr int gap = 10; // between the name and the date

struct Placement
{
    int nameWidth = 0;             // the name's width (less than its whole width: elided)
    std::optional<int> dateForm;   // index of the date form shown; none: the date gives way
    int dateX = 0;                 // the date's left edge
    int dateWidth = 0;
    bool operator==(const Placement&) const = default;
};

// `left` and `right` bound the text room; `dateWidths` are the widths of the
// date's forms, the whole one first (empty when the task has no due date).
Placement place(int left, int right, int nameWidth, const QList<int>& dateWidths);

} // namespace TaskTextRoom
