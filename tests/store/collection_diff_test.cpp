/*
 * Checks diffRows, which compares two lists of row and revision pairs and reports by position what
 * changed between them. One test holds it to exact answers for a table of small lists. The other
 * makes random lists from a fixed seed, applies the reported deletions and insertions to the old
 * rows, and expects the new order.
 */
#include "store/CollectionDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using store::diffRows;
using store::RowVersion;

namespace {
std::vector<RowVersion> rows(std::initializer_list<std::pair<int, int>> items)
{
    std::vector<RowVersion> out;
    for (auto [row, rev] : items)
        out.push_back({row, rev});
    return out;
}
} // namespace

TEST(CollectionDiffTest, ReportsPositionsOfDeletedInsertedModifiedAndMoved)
{
    struct Case
    {
        const char* name;
        std::vector<RowVersion> before, after;
        QList<int> deletions, insertions, modifications;
    };
    // Deletions count positions in the old list, insertions and modifications positions in the new
    // one. With old rows 1 to 6 and new rows 1, 2, 5, 3, 4, 6, row 5 leaves old position 4 and
    // enters at new position 2, while the raised revisions of rows 1, 4 and 6 show at new
    // positions 0, 4 and 5.
    const std::vector<Case> cases = {
        {"nothing", rows({{1, 0}, {2, 0}}), rows({{1, 0}, {2, 0}}), {}, {}, {}},
        {"insert at end", rows({{1, 0}}), rows({{1, 0}, {2, 0}}), {}, {1}, {}},
        {"insert at front", rows({{1, 0}}), rows({{2, 0}, {1, 0}}), {}, {0}, {}},
        {"delete middle", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{1, 0}, {3, 0}}), {1}, {}, {}},
        {"modified keeps new position", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{1, 0}, {3, 1}}), {1}, {}, {1}},
        {"move is delete plus insert", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{3, 0}, {1, 0}, {2, 0}}), {2}, {0}, {}},
        {"all replaced", rows({{1, 0}, {2, 0}}), rows({{3, 0}}), {0, 1}, {0}, {}},
        {"from empty", {}, rows({{1, 0}, {2, 0}}), {}, {0, 1}, {}},
        {"move between kept ends, ends modified", rows({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}),
         rows({{1, 1}, {2, 0}, {5, 0}, {3, 0}, {4, 1}, {6, 1}}), {4}, {2}, {0, 4, 5}},
        {"insert and delete where the ends meet", rows({{1, 0}, {2, 0}, {1 + 10, 0}}),
         rows({{1, 0}, {7, 0}, {1 + 10, 0}}), {1}, {1}, {}},
    };
    for (const auto& c : cases) {
        const auto diff = diffRows(c.before, c.after);
        EXPECT_EQ(diff.deletions, c.deletions) << c.name;
        EXPECT_EQ(diff.insertions, c.insertions) << c.name;
        EXPECT_EQ(diff.modifications, c.modifications) << c.name;
    }
}

// Deleting the reported rows from the old list and inserting the reported rows
// of the new one gives the new list, whatever the two lists share.
TEST(CollectionDiffTest, DeletionsAndInsertionsTurnTheOldListIntoTheNew)
{
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<RowVersion> before;
        for (int row = 0; row < int(random() % 12); ++row)
            before.push_back({row, 0});
        std::vector<RowVersion> after;
        for (const auto& r : before) {
            if (random() % 4 != 0)
                after.push_back({r.row, int(random() % 3 == 0)});
        }
        // Added rows are numbered from 100, so they cannot equal an old row, which stays below 12.
        for (int extra = 0; extra < int(random() % 3); ++extra)
            after.insert(after.begin() + (after.empty() ? 0 : random() % (after.size() + 1)), {100 + extra, 0});
        // The check for an empty list must come first, as the remainder by its size would divide
        // by zero.
        if (!after.empty() && random() % 2 == 0) // the list turns round: rows move
            std::rotate(after.begin(), after.begin() + random() % after.size(), after.end());

        const auto diff = diffRows(before, after);
        std::vector<std::int64_t> rebuilt;
        for (int i = 0; i < int(before.size()); ++i) {
            if (!diff.deletions.contains(i))
                rebuilt.push_back(before[i].row);
        }
        // Inserting at final positions works only in ascending order, since the places before j
        // must already be filled.
        for (int j : diff.insertions)
            rebuilt.insert(rebuilt.begin() + j, after[j].row);
        std::vector<std::int64_t> expected;
        for (const auto& r : after)
            expected.push_back(r.row);
        ASSERT_EQ(rebuilt, expected) << "round " << round;
        for (int j : diff.modifications)
            EXPECT_FALSE(diff.insertions.contains(j)) << "round " << round;
    }
}
