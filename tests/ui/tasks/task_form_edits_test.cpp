/*
 * Checks which fields of a task are written when its form is saved. A filled form stands for what
 * the pane showed at first, a changed copy for what it shows now, and comparing them yields an
 * edit whose set fields are the ones to store. A helper turns that edit into a list of names, so
 * that a field set by mistake fails as plainly as one left out.
 */
#include "ui/tasks/TaskFormEdits.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Built anew on each call, so one call can serve as the baseline and another be changed without
// touching it.
TaskForm filledForm()
{
    TaskForm form;
    form.name = "Paint the door";
    form.color = "#D2F29D";
    form.projectId = "HOME";
    form.note = "Blue";
    form.due = QDateTime(QDate(2030, 7, 8), QTime(18, 20));
    form.remind = true;
    form.estimate = 4;
    return form;
}

// Which fields an edit names, in the order of TaskEdit.
std::vector<std::string> named(const RealmManager::TaskEdit& edit)
{
    std::vector<std::string> names;
    // The expected lists must follow this order, since vectors are compared element by element.
    const std::pair<bool, const char*> fields[] = {
        {edit.name.has_value(), "name"},         {edit.color.has_value(), "color"},
        {edit.projectId.has_value(), "project"}, {edit.note.has_value(), "note"},
        {edit.dueDate.has_value(), "due"},       {edit.reminder.has_value(), "reminder"},
        {edit.estimate.has_value(), "estimate"},
    };
    for (const auto& [set, name] : fields) {
        if (set)
            names.push_back(name);
    }
    return names;
}

// Only what the person changed is saved, with the value the pane shows.
TEST(TaskFormEdits, NamesOnlyTheFieldsChangedSinceThePaneWasFilled)
{
    struct Case
    {
        const char* what;
        // Edits a copy of the filled form in place, as typing in the pane would.
        std::function<void(TaskForm&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"nothing", [](TaskForm&) {}, {}},
        {"the note", [](TaskForm& f) { f.note = "Blue and white"; }, {"note"}},
        {"renamed and moved", [](TaskForm& f) {
             f.name = "Paint the gate";
             f.projectId = "WORK";
         },
         {"name", "project"}},
        {"colour cleared", [](TaskForm& f) { f.color = "clear"; }, {"color"}},
        {"estimate", [](TaskForm& f) { f.estimate = 0; }, {"estimate"}},
        {"due date cleared, reminder off with it", [](TaskForm& f) {
             // Clearing the date leaves the reminder flag alone in this form, so the case switches
             // it off itself and expects both names.
             f.due.reset();
             f.remind = false;
         },
         {"due", "reminder"}},
        {"reminder time moved", [](TaskForm& f) { f.due = f.due->addSecs(600); }, {"due"}},
        {"changed and changed back", [](TaskForm& f) {
             // The comparison is between first and last values, so an edit that is undone leaves
             // no trace.
             f.note = "Red";
             f.note = "Blue";
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskForm now = filledForm();
        c.change(now);
        const auto edit = TaskFormEdits::changes(filledForm(), now);
        EXPECT_EQ(named(edit), c.expected);
        if (edit.note)
            EXPECT_EQ(*edit.note, now.note);
        // The outer optional says whether the date is written, the inner one whether there is a
        // date: a cleared date is set here and holds no value.
        if (edit.dueDate)
            EXPECT_EQ(*edit.dueDate, now.due);
    }
}

// A due date the pane could not show is saved as shown (none); a pane that
// was never filled saves every field.
TEST(TaskFormEdits, AnUnreadableDueDateOrAnUnfilledPaneSavesWhatItShows)
{
    TaskForm unreadable = filledForm();
    // Both forms have no date and no reminder, so the unreadable mark is their one difference, and
    // it alone makes the date count as changed.
    unreadable.due.reset();
    unreadable.remind = false;
    unreadable.dueUnreadable = true;
    TaskForm shown = unreadable;
    shown.dueUnreadable = false;
    EXPECT_EQ(named(TaskFormEdits::changes(unreadable, shown)), std::vector<std::string>{"due"});

    // Without a baseline there is nothing to compare with, so each field is set from the form.
    const auto all = TaskFormEdits::changes(std::nullopt, filledForm());
    EXPECT_EQ(named(all), (std::vector<std::string>{"name", "color", "project", "note", "due", "reminder", "estimate"}));
    EXPECT_EQ(all.name, "Paint the door");
    EXPECT_EQ(all.estimate, 4);
}

} // namespace
