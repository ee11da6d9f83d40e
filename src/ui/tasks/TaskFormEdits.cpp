/*
 * Builds an edit by comparing the two forms field by field, leaving unchanged fields unset.
 */
#include "ui/tasks/TaskFormEdits.h"

namespace {

template <class T>
std::optional<T> ifChanged(const std::optional<TaskForm>& filled, T TaskForm::*field, const TaskForm& now)
{
    if (filled && (*filled).*field == now.*field)
        return std::nullopt;
    return now.*field;
}

} // namespace

RealmManager::TaskEdit TaskFormEdits::changes(const std::optional<TaskForm>& filled, const TaskForm& now)
{
    RealmManager::TaskEdit edit;
    edit.name = ifChanged(filled, &TaskForm::name, now);
    edit.color = ifChanged(filled, &TaskForm::color, now);
    edit.projectId = ifChanged(filled, &TaskForm::projectId, now);
    edit.note = ifChanged(filled, &TaskForm::note, now);
    edit.estimate = ifChanged(filled, &TaskForm::estimate, now);
    edit.reminder = ifChanged(filled, &TaskForm::remind, now);
    // An unreadable date is held as no date, so comparing alone would find none equal to none and
    // leave the stored text in place.
    if (!filled || filled->dueUnreadable || filled->due != now.due)
        edit.dueDate = now.due;
    return edit;
}
