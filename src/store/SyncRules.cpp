/*
 * Holds stateless rules: with clock 100, previous 105 and received 102, changeTime takes the
 * largest of 100, 106 and 103.
 */
#include "store/SyncRules.h"

#include <algorithm>

namespace store {

std::int64_t SyncRules::changeTime(std::int64_t clock, std::int64_t previous, std::int64_t received)
{
    return std::max({clock, previous + 1, received + 1});
}

bool SyncRules::contains(const std::vector<std::size_t>& fields, std::size_t field)
{
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

} // namespace store
