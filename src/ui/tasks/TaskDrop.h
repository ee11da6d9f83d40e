#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;

// Where a drop over the task pane lands: the decision alone, free of widgets.
// A card moved from the keyboard or by assistive technology names its column
// instead of a point, and goes through the same checks.
namespace TaskDrop {

// What was dragged.
struct Source
{
    enum class Kind { Card, OtherWidget, None };
    Kind kind = Kind::None;
    // A card's column (`columnStatus`).
    std::optional<QString> column;
};

// One column of the board as it stands: its frame in the board's coordinates,
// its name, and the `oldId` of its card (nothing when the card is missing: the
// column then holds the tasks whose `card_id` is the empty text).
struct Column
{
    QRect frame;
    std::optional<QString> name;
    std::optional<QString> cardId;
};

struct Input
{
    Source source;
    const QMimeData* data = nullptr;
    QPoint point; // in the board's coordinates
    QList<Column> columns;
    // Whether the task of this `oldId` is one of the shown project's.
    std::function<bool(const QString&)> isProjectTask;
    // Whether any task of the store has this `oldId`.
    std::function<bool(const QString&)> taskExists;
    // The board's frame in the pane, printed by the column search.
    QRect boardFrame;
    // The column chosen without a pointer (an index into `columns`): no search by point.
    std::optional<int> chosenColumn;
};

struct Decision
{
    // Set when the drop is accepted: the task moved and the card it goes to.
    std::optional<QString> taskId;
    std::optional<QString> cardId;
    // The lines to print, in order; a refusal ends with its "Failed: " line.
    QStringList lines;
    bool accepted() const { return cardId.has_value(); }
};

// The column under a point of the board, and the lines the search prints:
// the point, the board's frame, a quarter of its width, each column's frame
// up to the one found, then what was found.
struct ColumnSearch
{
    std::optional<int> index;
    QStringList lines;
};
ColumnSearch findColumn(const QPoint& point, const QRect& boardFrame, const QList<QRect>& columnFrames);

// The longest text taken for a task id; longer dropped text names no task.
constexpr int maximumTaskIdLength = 64;

Decision decide(const Input& input);

} // namespace TaskDrop
