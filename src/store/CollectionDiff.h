#pragma once

#include <QList>

#include <cstdint>
#include <vector>

namespace store {

// One row of an observed list: which row it is and its revision.
struct RowVersion
{
    std::int64_t row;
    std::int64_t revision;
    bool operator==(const RowVersion&) const = default;
};

// What changed between two versions of an observed list. Deletions are positions
// in the old list; insertions and modifications are positions in the new one.
// A record that moved is reported as deleted and inserted.
struct CollectionDiff
{
    QList<int> deletions;
    QList<int> insertions;
    QList<int> modifications;

    bool isEmpty() const { return deletions.isEmpty() && insertions.isEmpty() && modifications.isEmpty(); }
};

CollectionDiff diffRows(const std::vector<RowVersion>& before, const std::vector<RowVersion>& after);

} // namespace store
