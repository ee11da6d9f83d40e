#pragma once

#include "store/Object.h"
#include "store/ObjectId.h"
#include "store/ObjectSchema.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The user's settings; the program uses the first record a store yields.
class QMSettings : public store::Object
{
public:
    std::optional<store::ObjectId> _id;
    QString partition_key;
    QDateTime update_datetime;
    std::optional<bool> isDarkTheme;
    std::optional<bool> isPauseEnabled;
    std::optional<bool> isDailyNotification;
    std::optional<bool> isSubmitLeaderboard;
    std::optional<bool> isTurnOnAlarm;
    std::optional<bool> isShowCheckboxInterval;
    std::optional<bool> isTickSound;
    std::optional<bool> isStatusChange;
    std::optional<bool> isEnableShortCut;
    std::optional<bool> isEnableSmallScreen;
    std::optional<std::int64_t> opacity_background_interval;
    std::optional<std::int64_t> opacity_text_interval;
    std::optional<bool> lock_screen_break_time;
    std::optional<bool> hide_task_completed;
    std::optional<bool> display_tag_color;
    std::optional<QString> file_name_alarm;
    std::optional<QString> file_name_alarm_break;
    std::optional<double> volume_alarm_interval;
    std::optional<bool> enable_auto_start_interval;
    std::optional<std::int64_t> target_intervals;
    std::optional<std::int64_t> work_interval;
    std::optional<std::int64_t> short_break;
    std::optional<std::int64_t> long_break;
    std::optional<std::int64_t> long_break_after;
    std::optional<QString> small_window_style;
    std::optional<bool> is_subscribe_newsletter;
    std::optional<bool> is_using_app_usage_report;

    // The value of the field named by the key when that field holds a Bool; nothing otherwise.
    std::optional<bool> boolValue(const QString& key) const;
    // Sets the Bool field named by the key; false when no Bool field has that name.
    bool setBoolValue(const QString& key, bool value);

    static const store::ObjectSchema& schema();
};
