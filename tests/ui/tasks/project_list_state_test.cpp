/*
 * Checks which row a project list selects after its ids change, and whether the change is
 * reported. Each table row feeds the shown project's id and the new ids to a ProjectListState
 * function and compares the Reselection it returns: an index into the ids, or nothing, and a
 * report flag. The functions get plain values, so no widget or store is set up.
 */
#include "ui/tasks/ProjectListState.h"

#include <gtest/gtest.h>

using ProjectListState::afterReload;
using ProjectListState::Reselection;

TEST(ProjectListStateTest, AReloadKeepsTheShownProjectOrMovesOnToTheFirst)
{
    struct Case
    {
        const char* what;
        std::optional<QString> shown;
        QStringList ids;
        std::optional<int> select;
        bool report;
    };
    // A report is due when the shown project changes, also to or from none: "b" in {a, b, c} gives
    // 1 unreported, while "x" missing from {a, b} gives 0 reported.
    const Case cases[] = {
        {"still listed, elsewhere now", QString("b"), {"a", "b", "c"}, 1, false},
        {"gone, others left", QString("x"), {"a", "b"}, 0, true},
        {"gone, none left", QString("x"), {}, std::nullopt, true},
        {"none shown, projects arrived", std::nullopt, {"a"}, 0, true},
        {"none shown, none listed", std::nullopt, {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const Reselection r = afterReload(c.shown, c.ids);
        EXPECT_EQ(r.select, c.select) << c.what;
        EXPECT_EQ(r.report, c.report) << c.what;
    }
}

// A save selects the saved project; a deletion or another store selects the
// first; both fall back on the plain reload's answer.
TEST(ProjectListStateTest, ASaveSelectsItsProjectAndADeletionOrStoreSwitchTheFirst)
{
    struct Case
    {
        const char* what;
        std::optional<QString> saved;
        std::optional<QString> shown;
        QStringList ids;
        std::optional<int> select;
        bool report;
    };
    // A listed saved project is reported even if it was shown already, unlike after a plain
    // reload. Unlisted "x" is passed over, and shown "b" keeps its index 1 unreported.
    const Case saves[] = {
        {"saved and listed", QString("c"), QString("a"), {"a", "b", "c"}, 2, true},
        {"saved, the shown one", QString("a"), QString("a"), {"a", "b"}, 0, true},
        {"saved but not listed, shown stays", QString("x"), QString("b"), {"a", "b"}, 1, false},
        {"no saved project, shown gone", std::nullopt, QString("x"), {"a"}, 0, true},
        {"no saved project, none left", std::nullopt, QString("x"), {}, std::nullopt, true},
    };
    for (const Case& c : saves) {
        const Reselection r = ProjectListState::afterProjectSaved(c.saved, c.shown, c.ids);
        EXPECT_EQ(r.select, c.select) << c.what;
        EXPECT_EQ(r.report, c.report) << c.what;
    }
    // Shown "b" is still listed at 1, yet 0 is selected and reported.
    const Case switches[] = {
        {"shown still listed, elsewhere", std::nullopt, QString("b"), {"a", "b"}, 0, true},
        {"shown gone", std::nullopt, QString("x"), {"a"}, 0, true},
        {"none left, one was shown", std::nullopt, QString("x"), {}, std::nullopt, true},
        {"none left, none shown", std::nullopt, std::nullopt, {}, std::nullopt, false},
    };
    for (const Case& c : switches) {
        const Reselection r = ProjectListState::afterDeletionOrStoreSwitch(c.shown, c.ids);
        EXPECT_EQ(r.select, c.select) << c.what;
        EXPECT_EQ(r.report, c.report) << c.what;
    }
}

TEST(ProjectListStateTest, StepOneShowsOnlyForAnEmptyListWhileItIsPending)
{
    // Each call below changes one argument of this one, so each condition is tested alone.
    EXPECT_TRUE(ProjectListState::showsAddProjectStep(0, false, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(1, false, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(0, true, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(0, false, false));
}
