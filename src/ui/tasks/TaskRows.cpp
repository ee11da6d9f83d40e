/*
 * Freezes a selection as a list of row numbers and reads tasks from the store on demand. The query
 * runs once, in the constructor, so later changes in the store alter neither order nor count.
 * Reads need the store still alive and open, and a store error in them is printed and gives no
 * value.
 */
#include "ui/tasks/TaskRows.h"

#include "platform/Console.h"

#include <algorithm>

TaskRows::TaskRows(const store::Results<QMTask>& selection)
    : m_store(selection.store())
    , m_rows(std::make_shared<const std::vector<std::int64_t>>(selection.store()->selectRows(selection.query())))
{
}

std::optional<QMTask> TaskRows::at(qsizetype index) const
{
    const auto store = m_store.lock();
    if (!store || store->isClosed() || index < 0 || index >= size())
        return std::nullopt;
    QMTask task;
    try {
        if (!store->loadObject(QMTask::schema(), (*m_rows)[size_t(index)], task))
            return std::nullopt;
    } catch (const store::StoreError& error) {
        platform::Console::print("Unable to read a task: " + error.description());
        return std::nullopt;
    }
    return task;
}

std::optional<qsizetype> TaskRows::indexOf(const QString& oldId) const
{
    const auto store = m_store.lock();
    if (!store || store->isClosed() || isEmpty())
        return std::nullopt;
    try {
        const auto query = store->objects<QMTask>().filter("oldId == %@", {oldId}).query();
        // A match outside the frozen list is passed over. With rows 7, 3, 9 held, a match on row 9
        // gives index 2.
        for (const std::int64_t row : store->selectRows(query)) {
            if (const auto it = std::find(m_rows->begin(), m_rows->end(), row); it != m_rows->end())
                return qsizetype(it - m_rows->begin());
        }
    } catch (const store::StoreError& error) {
        platform::Console::print("Unable to read a task: " + error.description());
    }
    return std::nullopt;
}
