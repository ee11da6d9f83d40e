#pragma once

// When the task pane shows the guide's steps 2 ("add a task") and 3 ("start an
// interval"): decisions of the user defaults and what the pane shows, without widgets.
namespace TaskPaneGuide {

struct Flags
{
    bool finished = false;     // "isFinishedGuide"
    bool showingStep2 = false; // "isShowingStep2"
    bool showingStep3 = false; // "isShowingStep3"

    // The user defaults as they are now.
    static Flags read();
};

// Step 3 needs a row in the list (the list reports none while the board shows).
inline bool showsStartInterval(const Flags& f, int listRows)
{
    return !f.finished && f.showingStep3 && listRows > 0;
}

// Step 2 shows over an empty list, until "ADD NEW TASK" was clicked in this pane.
inline bool showsAddTask(const Flags& f, int listRows, bool shouldDisplayAddTaskOverlay)
{
    return listRows == 0 && !f.finished && f.showingStep2 && shouldDisplayAddTaskOverlay;
}

// A press on any row's play button: the guide is over.
void finish();

} // namespace TaskPaneGuide
