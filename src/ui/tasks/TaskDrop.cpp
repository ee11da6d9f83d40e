/*
 * Decides whether a drop moves a task by running checks in a fixed order and stopping at the first
 * that fails. `decide` takes the target column from a given index or, failing that, from
 * `findColumn`, whose log lines it merges into its own. Neither function changes anything outside
 * its result; applying the move is left to the caller.
 */
#include "ui/tasks/TaskDrop.h"

#include <QMimeData>

namespace TaskDrop {

namespace {

QString describe(const QPoint& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

QString describe(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

ColumnSearch findColumn(const QPoint& point, const QRect& boardFrame, const QList<QRect>& columnFrames)
{
    ColumnSearch search;
    // The quarter width is only printed (a board 1000 wide gives 250); the search itself goes by
    // the frames.
    search.lines << QStringLiteral("Searching for collection view at point: ") + describe(point)
                 << QStringLiteral("kanbanView frame: ") + describe(boardFrame)
                 << QStringLiteral("Calculated column width: ") + QString::number(boardFrame.width() / 4.0);
    // The first match wins, so where frames overlap the lower index is taken.
    for (int i = 0; i < columnFrames.size(); ++i) {
        search.lines << QStringLiteral("Subview %1 frame: ").arg(i) + describe(columnFrames[i]);
        if (columnFrames[i].contains(point)) {
            search.lines << QStringLiteral("Found collection view in subview %1").arg(i);
            search.index = i;
            return search;
        }
    }
    search.lines << QStringLiteral("No collection view found");
    return search;
}

Decision decide(const Input& input)
{
    Decision d;
    // Ends the chain with the reason as the last line, keeping the lines of the checks already
    // passed. With both ids empty, `accepted` is false.
    auto refuse = [&d](const char* line) {
        d.lines << QString::fromLatin1(line);
        d.taskId.reset();
        d.cardId.reset();
        return d;
    };

    if (input.source.kind != Source::Kind::Card)
        return refuse("Failed: draggingSource is not KanbanTaskCollectionViewItem");
    d.lines << QStringLiteral("sourceItem OK");

    if (!input.data || !input.data->hasText())
        return refuse("Failed: taskId not found in pasteboard");
    const QString taskId = input.data->text();
    // Checked before the text is logged or looked up: 64 characters pass, 65 are refused.
    if (taskId.isEmpty() || taskId.size() > maximumTaskIdLength)
        return refuse("Failed: task not found");
    d.lines << QStringLiteral("taskId OK: ") + taskId;

    if (!input.source.column)
        return refuse("Failed: sourceColumn not found");
    d.lines << QStringLiteral("sourceColumn OK: ") + *input.source.column;

    std::optional<int> found;
    if (input.chosenColumn) {
        d.lines << QStringLiteral("Chosen column: %1").arg(*input.chosenColumn);
        // With four columns, 0 to 3 pass; -1 or 4 leaves `found` empty and is refused below,
        // without falling back to the point.
        if (*input.chosenColumn >= 0 && *input.chosenColumn < input.columns.size())
            found = input.chosenColumn;
    } else {
        d.lines << QStringLiteral("Drag location in kanbanView: ") + describe(input.point);
        QList<QRect> frames;
        // Frames are appended in column order, so the index found also fits `input.columns`.
        for (const Column& column : input.columns)
            frames.append(column.frame);
        const ColumnSearch search = findColumn(input.point, input.boardFrame, frames);
        d.lines << search.lines;
        found = search.index;
    }
    if (!found)
        return refuse("Failed: targetCollectionView not found");
    const Column* target = &input.columns[*found];
    d.lines << QStringLiteral("targetCollectionView OK");

    if (!target->name)
        return refuse("Failed: targetColumn not found");
    d.lines << QStringLiteral("targetColumn OK: ") + *target->name;

    // Only a task of the shown project moves.
    if (!input.isProjectTask || !input.isProjectTask(taskId)) {
        // The task is refused either way; this lookup only picks the message. Without a
        // `taskExists` callback it reads as not found.
        const bool exists = input.taskExists && input.taskExists(taskId);
        return refuse(exists ? "Failed: task is not in this project" : "Failed: task not found");
    }

    // A column whose card is missing lists the tasks with the empty `card_id`:
    // a task dropped there gets it, and so shows where it was dropped.
    const QString cardId = target->cardId.value_or(QString());
    d.lines << QStringLiteral("performDragOperation updating task");
    d.lines << QStringLiteral("newCardId: ") + cardId;
    d.taskId = taskId;
    // Set even when the id is empty: `accepted` tests presence, not content, so a drop on a column
    // without a card still counts.
    d.cardId = cardId;
    return d;
}

} // namespace TaskDrop
