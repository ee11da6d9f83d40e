#pragma once

#include "models/QMTask.h"
#include "store/Store.h"

#include <memory>
#include <optional>
#include <vector>

// Tasks in an order taken at one moment, held as their rows in the store and
// read one at a time when asked for: a project of thousands of tasks costs the
// task pane eight bytes a task, and only the rows and cards in sight, or the
// task clicked, are read in full. The store is not kept open by them.
class TaskRows
{
public:
    TaskRows() = default;
    // The tasks of the selection as it stands now, in its order.
    explicit TaskRows(const store::Results<QMTask>& selection);

    qsizetype size() const { return m_rows ? qsizetype(m_rows->size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    // The task at the index, read now; nothing past the end, or when it left the store since.
    std::optional<QMTask> at(qsizetype index) const;
    // The same, or an empty task.
    QMTask operator[](qsizetype index) const { return at(index).value_or(QMTask()); }
    // Whether the task of this `oldId` is one of them.
    bool contains(const QString& oldId) const { return indexOf(oldId).has_value(); }
    // Where the task of this `oldId` is among them, if it is.
    std::optional<qsizetype> indexOf(const QString& oldId) const;

private:
    std::weak_ptr<store::Store> m_store;
    // Shared by copies: a column's tasks are handed out for every card configured.
    std::shared_ptr<const std::vector<std::int64_t>> m_rows;
};
