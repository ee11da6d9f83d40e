#include "SyncSchema.h"

#include <cmath>
#include <map>

namespace devcloud {

namespace {

enum class Type { String, Int, Bool, Double, Date, ObjectId, IntList };

using Fields = std::map<std::string, Type>;

// Every field may be null or left out (an absent value).
const std::map<std::string, Fields>& classes()
{
    using enum Type;
    static const std::map<std::string, Fields> all{
        {"QMProject",
         {{"_id", ObjectId}, {"firebase_key", String}, {"name", String}, {"oldId", String}, {"order_id", Int},
          {"partition_key", String}, {"update_datetime", Date}}},
        {"QMCard",
         {{"_id", ObjectId}, {"firebase_key", String}, {"oldId", String}, {"name", String}, {"partition_key", String},
          {"project_id", String}, {"update_datetime", Date}}},
        {"QMTask",
         {{"_id", ObjectId}, {"card_id", String}, {"color", String}, {"completed_date", Date}, {"due_date", Date},
          {"due_datetime", String}, {"enable_reminder", Bool}, {"estimate_interval", Int}, {"firebase_key", String},
          {"oldId", String}, {"is_done", Bool}, {"is_inbox", Bool}, {"is_repeat_task", Bool},
          {"original_repeat_task_id", String}, {"is_someday", Bool}, {"name", String}, {"order_id", Int},
          {"order_id_listview", Int}, {"parent_id", String}, {"partition_key", String}, {"project_id", String},
          {"task_note", String}, {"update_datetime", Date}}},
        {"QMInterval",
         {{"_id", ObjectId}, {"click_pause", Int}, {"date", Date}, {"firebase_key", String}, {"oldId", String},
          {"partition_key", String}, {"task", String}, {"task_id", String}, {"timestamp", Int}}},
        {"RepeatTask",
         {{"_id", ObjectId}, {"partition_key", String}, {"unit", String}, {"occurrences", Int}, {"start_time", Date},
          {"end_time", Date}, {"next_scheduled_date", Date}, {"days_of_week", IntList}, {"days_of_month", IntList},
          {"time_zone", String}, {"end_type", String}, {"task_id", String}, {"repeat_type", String}}},
        {"QMGoal",
         {{"_id", ObjectId}, {"oldId", String}, {"goal", String}, {"year", String}, {"is_sharing", Bool},
          {"partition_key", String}, {"update_datetime", Date}}},
        {"QMSettings",
         {{"_id", ObjectId}, {"partition_key", String}, {"update_datetime", Date}, {"isDarkTheme", Bool},
          {"isPauseEnabled", Bool}, {"isDailyNotification", Bool}, {"isSubmitLeaderboard", Bool},
          {"isTurnOnAlarm", Bool}, {"isShowCheckboxInterval", Bool}, {"isTickSound", Bool}, {"isStatusChange", Bool},
          {"isEnableShortCut", Bool}, {"isEnableSmallScreen", Bool}, {"opacity_background_interval", Int},
          {"opacity_text_interval", Int}, {"lock_screen_break_time", Bool}, {"hide_task_completed", Bool},
          {"display_tag_color", Bool}, {"file_name_alarm", String}, {"file_name_alarm_break", String},
          {"volume_alarm_interval", Double}, {"enable_auto_start_interval", Bool}, {"target_intervals", Int},
          {"work_interval", Int}, {"short_break", Int}, {"long_break", Int}, {"long_break_after", Int},
          {"small_window_style", String}, {"is_subscribe_newsletter", Bool}, {"is_using_app_usage_report", Bool}}},
    };
    return all;
}

bool isObjectId(const nlohmann::json& value)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 24
        && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Whole numbers a client reads back exactly (doubles hold integers up to 2^53).
bool isWholeNumber(const nlohmann::json& value)
{
    if (!value.is_number())
        return false;
    const double d = value.get<double>();
    return std::floor(d) == d && std::abs(d) <= 9007199254740992.0;
}

bool fits(const nlohmann::json& value, Type type)
{
    if (value.is_null())
        return true;
    switch (type) {
    case Type::String: return value.is_string();
    case Type::Int:
    case Type::Date: return isWholeNumber(value);
    case Type::Bool: return value.is_boolean();
    case Type::Double: return value.is_number();
    case Type::ObjectId: return isObjectId(value);
    case Type::IntList:
        if (!value.is_array())
            return false;
        for (const auto& item : value) {
            if (!isWholeNumber(item))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

std::optional<std::string> SyncSchema::problemWith(const std::string& className, const nlohmann::json& key,
                                                   const nlohmann::json* record)
{
    const auto found = classes().find(className);
    if (found == classes().end())
        return "unknown class";
    if (!key.is_null() && !isObjectId(key))
        return "the key is not an object id";
    if (!record)
        return std::nullopt;
    if (!record->is_object())
        return "the record is not an object";
    for (const auto& [name, value] : record->items()) {
        const auto field = found->second.find(name);
        if (field == found->second.end())
            return "unknown field '" + name + "'";
        if (!fits(value, field->second))
            return "field '" + name + "' does not hold its type";
    }
    // The key names the record: its own _id must agree.
    const auto id = record->find("_id");
    const nlohmann::json ownId = id == record->end() ? nlohmann::json() : *id;
    if (ownId != key)
        return "the key does not match the record's _id";
    return std::nullopt;
}

std::optional<std::string> SyncSchema::problemWithFieldList(const std::string& className, const nlohmann::json& fields)
{
    const auto found = classes().find(className);
    if (found == classes().end())
        return "unknown class";
    if (!fields.is_array())
        return "its fields are not a list";
    for (const auto& name : fields) {
        if (!name.is_string() || !found->second.contains(name.get<std::string>()))
            return "its fields name one that is not a field of the class";
    }
    return std::nullopt;
}

const std::vector<std::string>& SyncSchema::fieldNames(const std::string& className)
{
    static const std::map<std::string, std::vector<std::string>> names = [] {
        std::map<std::string, std::vector<std::string>> all;
        for (const auto& [name, fields] : classes()) {
            for (const auto& [field, type] : fields)
                all[name].push_back(field);
        }
        return all;
    }();
    static const std::vector<std::string> none;
    const auto found = names.find(className);
    return found == names.end() ? none : found->second;
}

} // namespace devcloud
