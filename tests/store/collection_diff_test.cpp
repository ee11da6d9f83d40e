#include "store/CollectionDiff.h"

#include <gtest/gtest.h>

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
    const std::vector<Case> cases = {
        {"nothing", rows({{1, 0}, {2, 0}}), rows({{1, 0}, {2, 0}}), {}, {}, {}},
        {"insert at end", rows({{1, 0}}), rows({{1, 0}, {2, 0}}), {}, {1}, {}},
        {"insert at front", rows({{1, 0}}), rows({{2, 0}, {1, 0}}), {}, {0}, {}},
        {"delete middle", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{1, 0}, {3, 0}}), {1}, {}, {}},
        {"modified keeps new position", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{1, 0}, {3, 1}}), {1}, {}, {1}},
        {"move is delete plus insert", rows({{1, 0}, {2, 0}, {3, 0}}), rows({{3, 0}, {1, 0}, {2, 0}}), {2}, {0}, {}},
        {"all replaced", rows({{1, 0}, {2, 0}}), rows({{3, 0}}), {0, 1}, {0}, {}},
        {"from empty", {}, rows({{1, 0}, {2, 0}}), {}, {0, 1}, {}},
    };
    for (const auto& c : cases) {
        const auto diff = diffRows(c.before, c.after);
        EXPECT_EQ(diff.deletions, c.deletions) << c.name;
        EXPECT_EQ(diff.insertions, c.insertions) << c.name;
        EXPECT_EQ(diff.modifications, c.modifications) << c.name;
    }
}
