#include "store/CollectionDiff.h"

#include <algorithm>
#include <unordered_map>

namespace store {

namespace {

// Positions (into `seq`) of one longest strictly increasing subsequence.
std::vector<int> longestIncreasing(const std::vector<int>& seq)
{
    std::vector<int> tailIndex;             // index into seq of the smallest tail of each length
    std::vector<int> previous(seq.size(), -1);
    for (int i = 0; i < int(seq.size()); ++i) {
        auto it = std::lower_bound(tailIndex.begin(), tailIndex.end(), seq[i],
                                   [&](int idx, int value) { return seq[idx] < value; });
        if (it != tailIndex.begin())
            previous[i] = *(it - 1);
        if (it == tailIndex.end())
            tailIndex.push_back(i);
        else
            *it = i;
    }
    std::vector<int> out;
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[i])
        out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

// The diff of before[from, beforeEnd) and after[from, afterEnd); positions are
// of the whole lists.
void diffMiddle(const std::vector<RowVersion>& before, const std::vector<RowVersion>& after, int from, int beforeEnd,
                int afterEnd, CollectionDiff& diff)
{
    std::unordered_map<std::int64_t, int> oldPos;
    oldPos.reserve(size_t(beforeEnd - from));
    for (int i = from; i < beforeEnd; ++i)
        oldPos.emplace(before[i].row, i);

    // Rows kept, in new order, with their old positions.
    std::vector<int> keptNew;
    std::vector<int> keptOld;
    std::vector<bool> oldKept(before.size(), false);
    for (int j = from; j < afterEnd; ++j) {
        auto it = oldPos.find(after[j].row);
        if (it != oldPos.end()) {
            keptNew.push_back(j);
            keptOld.push_back(it->second);
        }
    }
    // Rows that keep their relative order stay; the others count as moved.
    std::vector<bool> stays(keptNew.size(), false);
    for (int k : longestIncreasing(keptOld))
        stays[k] = true;

    std::vector<bool> newInserted(after.size(), false);
    std::fill(newInserted.begin() + from, newInserted.begin() + afterEnd, true);
    for (size_t k = 0; k < keptNew.size(); ++k) {
        if (!stays[k])
            continue;
        oldKept[keptOld[k]] = true;
        newInserted[keptNew[k]] = false;
        if (before[keptOld[k]].revision != after[keptNew[k]].revision)
            diff.modifications.append(keptNew[k]);
    }
    for (int i = from; i < beforeEnd; ++i) {
        if (!oldKept[i])
            diff.deletions.append(i);
    }
    for (int j = from; j < afterEnd; ++j) {
        if (newInserted[j])
            diff.insertions.append(j);
    }
}

} // namespace

CollectionDiff diffRows(const std::vector<RowVersion>& before, const std::vector<RowVersion>& after)
{
    // Most commits change fields and keep the order: the rows both lists share
    // at their start and end stay where they are, and only what lies between
    // needs matching. The rows kept this way are part of the same longest run
    // the full matching would keep, so the diff is the same.
    const int nBefore = int(before.size());
    const int nAfter = int(after.size());
    int prefix = 0;
    while (prefix < nBefore && prefix < nAfter && before[prefix].row == after[prefix].row)
        ++prefix;
    int suffix = 0;
    while (suffix < nBefore - prefix && suffix < nAfter - prefix
           && before[nBefore - 1 - suffix].row == after[nAfter - 1 - suffix].row)
        ++suffix;

    CollectionDiff diff;
    auto noteModified = [&](int i, int j) {
        if (before[i].revision != after[j].revision)
            diff.modifications.append(j);
    };
    for (int i = 0; i < prefix; ++i)
        noteModified(i, i);
    if (prefix < nBefore - suffix || prefix < nAfter - suffix)
        diffMiddle(before, after, prefix, nBefore - suffix, nAfter - suffix, diff);
    for (int k = 1; k <= suffix; ++k)
        noteModified(nBefore - k, nAfter - k);
    std::sort(diff.modifications.begin(), diff.modifications.end());
    return diff;
}

} // namespace store
