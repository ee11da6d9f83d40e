#pragma once

#include "services/TimerStore.h"

// The focus timer's store: the shared RealmManager and whichever store it has
// in use at the moment of each call.
class RealmTimerStore final : public TimerStore
{
public:
    std::optional<QMSettings> fetchSettings() override;
    std::optional<bool> boolSetting(const QString& key) override;
    std::optional<QMTask> task(const QString& oldId) override;
    void addInterval(const QMTask& task, std::int64_t minutes, std::int64_t pauseCount) override;
};
