/*
 * Binds the fields of the seven record classes to names, columns and indexes, so that records can
 * be handled through a description instead of their C++ type. Each schema() builds its description
 * on the first call and hands out the same object afterwards. allRecordSchemas() gathers these
 * descriptions into one list, and the Bool accessors of QMSettings use theirs to find a field by
 * name at run time. A member left out of its field list cannot be reached through the schema.
 */
#include "models/Records.h"

using store::field;
using store::FieldOptions;

namespace {
// Each record class gives this to its _id and to no other field.
const FieldOptions primaryKey{.column = {}, .primaryKey = true, .lookupIndex = false};
// Splits the two names: code addresses the field as "oldId", while the stored column is "id". The
// index serves searches by that old id.
const FieldOptions oldIdColumn{.column = "id", .primaryKey = false, .lookupIndex = true};
// For references that records are searched by, such as a card's project_id or an interval's
// task_id.
const FieldOptions lookup{.column = {}, .primaryKey = false, .lookupIndex = true};
// Intervals are never looked up by their old id.
const FieldOptions oldIdColumnUnindexed{.column = "id", .primaryKey = false, .lookupIndex = false};
} // namespace

// The returned reference stays good until the program ends, so callers may keep its address, as
// allRecordSchemas() does.
const store::ObjectSchema& QMTask::schema()
{
    using T = QMTask;
    // Each entry pairs a name with a member pointer, and nothing checks that the two agree: a
    // swapped pair of the same type would compile and put values in the wrong column. project_id
    // has no lookup option because it is the leading key of "project_list" below, which already
    // serves searches by project.
    static const store::ObjectSchema s("QMTask",
        {field("_id", &T::_id, primaryKey), field("card_id", &T::card_id, lookup), field("color", &T::color),
         field("completed_date", &T::completed_date), field("due_date", &T::due_date),
         field("due_datetime", &T::due_datetime), field("enable_reminder", &T::enable_reminder),
         field("estimate_interval", &T::estimate_interval), field("firebase_key", &T::firebase_key),
         field("oldId", &T::oldId, oldIdColumn), field("is_done", &T::is_done), field("is_inbox", &T::is_inbox),
         field("is_repeat_task", &T::is_repeat_task), field("original_repeat_task_id", &T::original_repeat_task_id),
         field("is_someday", &T::is_someday), field("name", &T::name), field("order_id", &T::order_id),
         field("order_id_listview", &T::order_id_listview), field("parent_id", &T::parent_id),
         field("partition_key", &T::partition_key), field("project_id", &T::project_id),
         field("task_note", &T::task_note), field("update_datetime", &T::update_datetime)},
        store::factoryOf<T>(),
        // A project's top-level tasks, newest order first; also every lookup by project.
        {{"project_list", {{"project_id", true}, {"parent_id", true}, {"order_id_listview", false}}}});
    return s;
}

const store::ObjectSchema& QMProject::schema()
{
    using T = QMProject;
    // Projects need no index beyond the one on the old id; order_id is optional here, unlike in
    // QMTask, so a project can lack a position.
    static const store::ObjectSchema s("QMProject",
        {field("_id", &T::_id, primaryKey), field("firebase_key", &T::firebase_key), field("name", &T::name),
         field("oldId", &T::oldId, oldIdColumn), field("order_id", &T::order_id),
         field("partition_key", &T::partition_key), field("update_datetime", &T::update_datetime)},
        store::factoryOf<T>());
    return s;
}

const store::ObjectSchema& QMCard::schema()
{
    using T = QMCard;
    // project_id is indexed because a project's cards are found through it.
    static const store::ObjectSchema s("QMCard",
        {field("_id", &T::_id, primaryKey), field("firebase_key", &T::firebase_key),
         field("oldId", &T::oldId, oldIdColumn), field("name", &T::name), field("partition_key", &T::partition_key),
         field("project_id", &T::project_id, lookup), field("update_datetime", &T::update_datetime)},
        store::factoryOf<T>());
    return s;
}

const store::ObjectSchema& QMInterval::schema()
{
    using T = QMInterval;
    // date carries no option of its own: it leads "date_timestamp", so a date range uses that
    // index. Having timestamp as the second key lets a sum over the range finish without reading
    // the records, which would be lost if either key were dropped.
    static const store::ObjectSchema s("QMInterval",
        {field("_id", &T::_id, primaryKey), field("click_pause", &T::click_pause), field("date", &T::date),
         field("firebase_key", &T::firebase_key), field("oldId", &T::oldId, oldIdColumnUnindexed),
         field("partition_key", &T::partition_key), field("task", &T::task), field("task_id", &T::task_id, lookup),
         field("timestamp", &T::timestamp)},
        store::factoryOf<T>(),
        // Date ranges, and the statistics' counts and totals read from the index alone.
        {{"date_timestamp", {{"date", true}, {"timestamp", true}}}});
    return s;
}

const store::ObjectSchema& QMGoal::schema()
{
    using T = QMGoal;
    // Goals carry an old id but, unlike projects, cards, tasks and intervals, no firebase_key.
    static const store::ObjectSchema s("QMGoal",
        {field("_id", &T::_id, primaryKey), field("oldId", &T::oldId, oldIdColumn), field("goal", &T::goal),
         field("year", &T::year), field("is_sharing", &T::is_sharing), field("partition_key", &T::partition_key),
         field("update_datetime", &T::update_datetime)},
        store::factoryOf<T>());
    return s;
}

const store::ObjectSchema& RepeatTask::schema()
{
    using T = RepeatTask;
    // The two day lists go through the same field() call as the single values. task_id has no
    // index here, in contrast to QMInterval.
    static const store::ObjectSchema s("RepeatTask",
        {field("_id", &T::_id, primaryKey), field("partition_key", &T::partition_key), field("unit", &T::unit),
         field("occurrences", &T::occurrences), field("start_time", &T::start_time), field("end_time", &T::end_time),
         field("next_scheduled_date", &T::next_scheduled_date), field("days_of_week", &T::days_of_week),
         field("days_of_month", &T::days_of_month), field("time_zone", &T::time_zone),
         field("end_type", &T::end_type), field("task_id", &T::task_id), field("repeat_type", &T::repeat_type)},
        store::factoryOf<T>());
    return s;
}

const store::ObjectSchema& QMSettings::schema()
{
    using T = QMSettings;
    // The names in this list are the keys that boolValue() and setBoolValue() accept, so renaming
    // one also changes what their callers must pass.
    static const store::ObjectSchema s("QMSettings",
        {field("_id", &T::_id, primaryKey), field("partition_key", &T::partition_key),
         field("update_datetime", &T::update_datetime), field("isDarkTheme", &T::isDarkTheme),
         field("isPauseEnabled", &T::isPauseEnabled), field("isDailyNotification", &T::isDailyNotification),
         field("isSubmitLeaderboard", &T::isSubmitLeaderboard), field("isTurnOnAlarm", &T::isTurnOnAlarm),
         field("isShowCheckboxInterval", &T::isShowCheckboxInterval), field("isTickSound", &T::isTickSound),
         field("isStatusChange", &T::isStatusChange), field("isEnableShortCut", &T::isEnableShortCut),
         field("isEnableSmallScreen", &T::isEnableSmallScreen),
         field("opacity_background_interval", &T::opacity_background_interval),
         field("opacity_text_interval", &T::opacity_text_interval),
         field("lock_screen_break_time", &T::lock_screen_break_time),
         field("hide_task_completed", &T::hide_task_completed), field("display_tag_color", &T::display_tag_color),
         field("file_name_alarm", &T::file_name_alarm), field("file_name_alarm_break", &T::file_name_alarm_break),
         field("volume_alarm_interval", &T::volume_alarm_interval),
         field("enable_auto_start_interval", &T::enable_auto_start_interval),
         field("target_intervals", &T::target_intervals), field("work_interval", &T::work_interval),
         field("short_break", &T::short_break), field("long_break", &T::long_break),
         field("long_break_after", &T::long_break_after), field("small_window_style", &T::small_window_style),
         field("is_subscribe_newsletter", &T::is_subscribe_newsletter),
         field("is_using_app_usage_report", &T::is_using_app_usage_report)},
        store::factoryOf<T>());
    return s;
}

// Three cases give nothing: an unknown key, a field of another type such as "work_interval", and a
// Bool field that is still unset. A caller that needs a default has to supply it, and cannot tell
// these cases apart from the answer.
std::optional<bool> QMSettings::boolValue(const QString& key) const
{
    const store::Property* p = schema().property(key);
    if (!p || p->type != store::FieldType::Bool)
        return std::nullopt;
    // The type check above concerns the declared field; this one concerns its present content,
    // since an optional Bool may be empty and get<bool>() needs a bool to be there.
    const store::Value v = p->get(*this);
    if (!v.holds<bool>())
        return std::nullopt;
    return v.get<bool>();
}

// Changes only this object in memory. On false the record is left as it was; a field can be set to
// true or false this way, but not back to unset.
bool QMSettings::setBoolValue(const QString& key, bool value)
{
    const store::Property* p = schema().property(key);
    if (!p || p->type != store::FieldType::Bool)
        return false;
    p->set(*this, value);
    return true;
}

namespace models {

// A new record class has to be added here as well as given a schema(), or code that walks this
// list will pass it over.
const std::vector<const store::ObjectSchema*>& allRecordSchemas()
{
    // The first call builds any of the seven schemas not built yet. The pointers stay valid
    // because each points to a static object inside its schema().
    static const std::vector<const store::ObjectSchema*> all{
        &QMProject::schema(), &QMCard::schema(), &QMTask::schema(), &QMInterval::schema(),
        &RepeatTask::schema(), &QMGoal::schema(), &QMSettings::schema()};
    return all;
}

} // namespace models
