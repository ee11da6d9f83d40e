#pragma once

#include "models/QMSettings.h"
#include "models/QMTask.h"

#include <QString>

#include <cstdint>
#include <optional>

// What the focus timer needs of the record store: the settings, one task looked
// up by its `oldId`, and a place to record a finished interval.
class TimerStore
{
public:
    virtual ~TimerStore() = default;

    // The settings record, or nothing when there is no store or record.
    virtual std::optional<QMSettings> fetchSettings() = 0;
    // A Bool setting by its field name; nothing when it holds no value.
    virtual std::optional<bool> boolSetting(const QString& key) = 0;
    // The task of that `oldId` in the store in use, or nothing.
    virtual std::optional<QMTask> task(const QString& oldId) = 0;
    // Records one finished interval of the task with the work length in minutes.
    virtual void addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount) = 0;
};
