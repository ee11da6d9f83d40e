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

TEST(ProjectListStateTest, StepOneShowsOnlyForAnEmptyListWhileItIsPending)
{
    EXPECT_TRUE(ProjectListState::showsAddProjectStep(0, false, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(1, false, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(0, true, true));
    EXPECT_FALSE(ProjectListState::showsAddProjectStep(0, false, false));
}
