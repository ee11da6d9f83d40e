#pragma once

#include "ui/statistics/AxisValueFormatter.h"

// The month and day ("MM/dd", local time) of the day a bar stands for: value v is
// the instant `referenceTimeInterval` + v days.
class DateValueFormatter : public AxisValueFormatter
{
public:
    explicit DateValueFormatter(double referenceTimeInterval, QString dateFormat = QStringLiteral("MM/dd"))
        : referenceTimeInterval(referenceTimeInterval), dateFormat(std::move(dateFormat))
    {
    }

    QString stringForValue(double value) const override;

    // Seconds since 1970 of the start of the shown range.
    double referenceTimeInterval;
    QString dateFormat;
};
