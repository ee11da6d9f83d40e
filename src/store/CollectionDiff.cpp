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

} // namespace

CollectionDiff diffRows(const std::vector<RowVersion>& before, const std::vector<RowVersion>& after)
{
    CollectionDiff diff;
    std::unordered_map<std::int64_t, int> oldPos;
    oldPos.reserve(before.size());
    for (int i = 0; i < int(before.size()); ++i)
        oldPos.emplace(before[i].row, i);

    // Rows kept, in new order, with their old positions.
    std::vector<int> keptNew;
    std::vector<int> keptOld;
    std::vector<bool> oldKept(before.size(), false);
    for (int j = 0; j < int(after.size()); ++j) {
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

    std::vector<bool> newInserted(after.size(), true);
    for (size_t k = 0; k < keptNew.size(); ++k) {
        if (!stays[k])
            continue;
        oldKept[keptOld[k]] = true;
        newInserted[keptNew[k]] = false;
        if (before[keptOld[k]].revision != after[keptNew[k]].revision)
            diff.modifications.append(keptNew[k]);
    }
    for (int i = 0; i < int(before.size()); ++i) {
        if (!oldKept[i])
            diff.deletions.append(i);
    }
    for (int j = 0; j < int(after.size()); ++j) {
        if (newInserted[j])
            diff.insertions.append(j);
    }
    std::sort(diff.modifications.begin(), diff.modifications.end());
    return diff;
}

} // namespace store
