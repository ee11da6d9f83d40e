#pragma once

// The seven record classes of the store, in one include.
#include "models/QMCard.h"
#include "models/QMGoal.h"
#include "models/QMInterval.h"
#include "models/QMProject.h"
#include "models/QMSettings.h"
#include "models/QMTask.h"
#include "models/RepeatTask.h"

#include <vector>

namespace models {
// Every record class, in the order in which the stores list and copy them.
const std::vector<const store::ObjectSchema*>& allRecordSchemas();
} // namespace models
