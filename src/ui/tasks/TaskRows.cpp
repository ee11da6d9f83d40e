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

bool TaskRows::contains(const QString& oldId) const
{
    const auto store = m_store.lock();
    if (!store || store->isClosed() || isEmpty())
        return false;
    try {
        const auto query = store->objects<QMTask>().filter("oldId == %@", {oldId}).query();
        for (const std::int64_t row : store->selectRows(query)) {
            if (std::find(m_rows->begin(), m_rows->end(), row) != m_rows->end())
                return true;
        }
    } catch (const store::StoreError& error) {
        platform::Console::print("Unable to read a task: " + error.description());
    }
    return false;
}
