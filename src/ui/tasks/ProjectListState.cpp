/*
 * Turns the shown project's id and the freshly read ids into the row to select and whether to
 * report it, with afterReload as the common fallback.
 */
#include "ui/tasks/ProjectListState.h"

namespace ProjectListState {

Reselection afterReload(const std::optional<QString>& shownProjectId, const QStringList& projectIds)
{
    // With ids a, b and b shown, the result is row 1, unreported; with c shown it is row 0,
    // reported.
    if (shownProjectId) {
        const int index = int(projectIds.indexOf(*shownProjectId));
        if (index >= 0)
            return {index, false};
    }
    if (!projectIds.isEmpty())
        return {0, true};
    // Once the caller has forgotten the shown id, further reloads of an empty list report nothing.
    return {std::nullopt, shownProjectId.has_value()};
}

Reselection afterProjectSaved(const std::optional<QString>& savedProjectId, const std::optional<QString>& shownProjectId,
                              const QStringList& projectIds)
{
    const int index = savedProjectId ? int(projectIds.indexOf(*savedProjectId)) : -1;
    if (index >= 0)
        return {index, true};
    return afterReload(shownProjectId, projectIds);
}

Reselection afterDeletionOrStoreSwitch(const std::optional<QString>& shownProjectId, const QStringList& projectIds)
{
    if (!projectIds.isEmpty())
        return {0, true};
    return afterReload(shownProjectId, projectIds);
}

bool showsAddProjectStep(int projectCount, bool isFinishedGuide, bool isShowingStep1)
{
    return projectCount == 0 && !isFinishedGuide && isShowingStep1;
}

} // namespace ProjectListState
