#pragma once

#include "ui/tasks/OnboardingGuide.h"

#include <QString>
#include <QStringList>

#include <optional>

// Decisions of the project list that need no widgets: which row stays selected
// when the list is read again, and whether the first onboarding step shows.
namespace ProjectListState {

// What the list does after it was read again.
struct Reselection
{
    std::optional<int> select; // the row to select (in code), none to leave the list without selection
    bool report = false;       // tell the delegate (the shown project changed or is gone)
};

// The shown project keeps its row when it is still listed, and nothing is
// reported. When it is gone (deleted here or by a synced change, or the store was
// switched) or none was shown, the first project is selected and reported, so the
// list always has a selection; with no project left, "no project" is reported
// once.
Reselection afterReload(const std::optional<QString>& shownProjectId, const QStringList& projectIds);

// A project was added or edited: its row is selected and reported when it is
// listed; otherwise (a change that came with no project) as after any reload.
Reselection afterProjectSaved(const std::optional<QString>& savedProjectId, const std::optional<QString>& shownProjectId,
                              const QStringList& projectIds);

// A project was deleted, or another store came into use: the first project is
// selected and reported whichever was shown; with none left, as after any reload.
Reselection afterDeletionOrStoreSwitch(const std::optional<QString>& shownProjectId, const QStringList& projectIds);

// Step 1 ("add a project") shows while the list is empty, the guide is not
// finished and the step is pending.
bool showsAddProjectStep(int projectCount, bool isFinishedGuide, bool isShowingStep1);

} // namespace ProjectListState
