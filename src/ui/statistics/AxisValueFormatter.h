#pragma once

#include <QString>

// Gives the chart the text of an x-axis value.
class AxisValueFormatter
{
public:
    virtual ~AxisValueFormatter() = default;
    virtual QString stringForValue(double value) const = 0;
};
