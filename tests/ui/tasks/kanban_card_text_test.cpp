/*
 * Checks how the text line of a card is shared between the name and the due date, with plain
 * widths as input, so that no font or widget takes part.
 */
#include "ui/tasks/KanbanCardText.h"

#include <gtest/gtest.h>

namespace {

// The text room of a card from 20 to `right`; the name 80 wide with a readable
// start of 50 unless said; the date's whole form 70 wide, "MM/dd" 38.
TEST(KanbanCardTextTest, TheDateAlwaysShowsAndTheNameGivesWayFirst)
{
    using KanbanCardText::Placement;
    struct Case
    {
        const char* what;
        int right;
        int name;
        int readable;
        QList<int> dates;
        Placement expected;
    };
    // The expected values are the name's width, the index of the date's form, the date's left edge
    // and its width. With right at 150 the whole date starts at 150 - 70 = 80, and a gap of 10
    // leaves the name 80 - 20 - 10 = 50. At 140 the name would get 40, less than its readable 50,
    // so form 1 is taken.
    const Case cases[] = {
        {"both whole", 220, 80, 50, {70, 38}, {80, 0, 150, 70}},
        {"the name is cut before the date shortens", 150, 80, 50, {70, 38}, {50, 0, 80, 70}},
        {"the date shortens to keep the name's readable start", 140, 80, 50, {70, 38}, {72, 1, 102, 38}},
        {"the short date stays when the name keeps less", 100, 80, 50, {70, 38}, {32, 1, 62, 38}},
        {"the short date stays when no name is left", 60, 80, 50, {70, 38}, {0, 1, 22, 38}},
        {"the date fills a room narrower than itself", 40, 80, 50, {70, 38}, {0, 1, 20, 20}},
        {"a short name is kept whole beside the short date", 110, 30, 30, {70, 38}, {30, 1, 72, 38}},
        {"a short name whole beside the whole date", 130, 30, 30, {70, 38}, {30, 0, 60, 70}},
        {"a date with one form keeps it", 100, 80, 50, {70}, {0, 0, 30, 70}},
        {"no due date: the name has the room", 120, 300, 50, {}, {100, std::nullopt, 0, 0}},
        {"no name: the whole date", 120, 0, 0, {70, 38}, {0, 0, 50, 70}},
        {"no room at all", 10, 80, 50, {70, 38}, {0, 1, 10, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KanbanCardText::place(20, c.right, c.name, c.readable, c.dates), c.expected) << c.what;
}

} // namespace
