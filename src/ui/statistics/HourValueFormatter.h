#pragma once

#include "ui/statistics/AxisValueFormatter.h"

// "0h" ... "23h": the value truncated toward zero, followed by "h".
class HourValueFormatter : public AxisValueFormatter
{
public:
    // Values that are not finite or do not fit a 64-bit integer have no text.
    QString stringForValue(double value) const override;
};
