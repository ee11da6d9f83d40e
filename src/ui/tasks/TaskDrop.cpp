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

Decision decide(const Input& input)
{
    Decision d;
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
    if (taskId.isEmpty() || taskId.size() > maximumTaskIdLength)
        return refuse("Failed: task not found");
    d.lines << QStringLiteral("taskId OK: ") + taskId;

    if (!input.source.column)
        return refuse("Failed: sourceColumn not found");
    d.lines << QStringLiteral("sourceColumn OK: ") + *input.source.column;

    d.lines << QStringLiteral("Drag location in kanbanView: ") + describe(input.point);
    const Column* target = nullptr;
    for (int i = 0; i < input.columns.size(); ++i) {
        d.lines << QStringLiteral("Subview %1 frame: ").arg(i) + describe(input.columns[i].frame);
        if (input.columns[i].frame.contains(input.point)) {
            d.lines << QStringLiteral("Found collection view in subview %1").arg(i);
            target = &input.columns[i];
            break;
        }
    }
    if (!target) {
        d.lines << QStringLiteral("No collection view found");
        return refuse("Failed: targetCollectionView not found");
    }
    d.lines << QStringLiteral("targetCollectionView OK");

    if (!target->name)
        return refuse("Failed: targetColumn not found");
    d.lines << QStringLiteral("targetColumn OK: ") + *target->name;

    // Only a task of the shown project moves, and only to a card that exists.
    if (!input.isProjectTask || !input.isProjectTask(taskId)) {
        const bool exists = input.taskExists && input.taskExists(taskId);
        return refuse(exists ? "Failed: task is not in this project" : "Failed: task not found");
    }
    if (!target->cardId || target->cardId->isEmpty())
        return refuse("Failed: target card not found");

    d.lines << QStringLiteral("performDragOperation updating task");
    d.lines << QStringLiteral("newCardId: ") + *target->cardId;
    d.taskId = taskId;
    d.cardId = target->cardId;
    return d;
}

} // namespace TaskDrop
