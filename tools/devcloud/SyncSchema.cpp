/*
 * Checks uploaded changes against a fixed table of record classes and their field types, and
 * describes the first problem it meets. A change passes through its head (class, op, key, time)
 * first, then the handover flag, and for an upsert through the record and the optional list of
 * field names. The order matters: the later steps look up members without testing for them,
 * because the head check has proved that they exist. The same table also supplies the field names
 * of each class.
 */
#include "SyncSchema.h"

#include <cmath>
#include <cstdint>
#include <map>

namespace devcloud {

namespace {

// A type added here needs a case in typeName and in problemWithValue: without one, its non-null
// values are refused with a reason that ends in an empty type name.
enum class Type { String, Int, Bool, Double, Date, ObjectId, IntList };

using Fields = std::map<std::string, Type>;

// Every field may be null or left out (an absent value).
const std::map<std::string, Fields>& classes()
{
    using enum Type;
    // Built on the first call and shared from then on, so references into it stay valid while the
    // service runs. The keys are the exact names clients must send, letter case included.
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
    // Capital hex digits are refused: keys are compared and stored as plain text, so two spellings
    // of one id would count as two records.
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() == 24
        && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Clients read numbers as doubles as well as 64-bit integers: only whole
// numbers up to 2^53 in size come back exactly from both.
constexpr double kLargestWhole = 9007199254740992.0;

const char* typeName(Type type)
{
    switch (type) {
    case Type::String: return "a text";
    case Type::Int: return "a whole number";
    case Type::Bool: return "true or false";
    case Type::Double: return "a number";
    case Type::Date: return "a date in milliseconds";
    case Type::ObjectId: return "an object id";
    case Type::IntList: return "a list of whole numbers";
    }
    // Reached only by a value outside the enum, since each case above returns.
    return "";
}

// Why a number is no whole number the service keeps; nothing when it is one.
std::optional<std::string> problemWithWhole(const nlohmann::json& value)
{
    if (!value.is_number())
        return "is not a number";
    bool within = false;
    // The unsigned test has to come first: is_number_integer is also true for unsigned numbers,
    // and reading one above the signed 64-bit range as signed would turn it negative.
    if (value.is_number_unsigned()) {
        within = value.get<std::uint64_t>() <= std::uint64_t(kLargestWhole);
    } else if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        within = n >= -std::int64_t(kLargestWhole) && n <= std::int64_t(kLargestWhole);
    } else {
        // A number written with a fraction or exponent arrives here as a double. 3.0 passes as
        // whole, 2.5 does not, and 1e17 is whole but fails the range check below.
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::floor(d) != d)
            return "is not a whole number";
        within = std::abs(d) <= kLargestWhole;
    }
    // The bounds themselves are accepted: 9007199254740992 passes, 9007199254740993 is refused.
    if (!within)
        return value.dump() + " is outside the whole numbers the service keeps (-2^53 to 2^53)";
    return std::nullopt;
}

// Why a value does not fit its field's type; nothing when it does. Every
// field may be null (an absent value).
std::optional<std::string> problemWithValue(const nlohmann::json& value, Type type)
{
    if (value.is_null())
        return std::nullopt;
    bool fits = false;
    switch (type) {
    case Type::String: fits = value.is_string(); break;
    case Type::Int:
    case Type::Date:
        // A value that is no number leaves the switch for the general message that names the
        // expected type; a number gets the more exact reason from problemWithWhole.
        if (!value.is_number())
            break;
        return problemWithWhole(value);
    case Type::Bool: fits = value.is_boolean(); break;
    // JSON has no way to write infinity or NaN, so such a value could not be sent back to clients.
    case Type::Double: fits = value.is_number() && std::isfinite(value.get<double>()); break;
    case Type::ObjectId: fits = isObjectId(value); break;
    case Type::IntList:
        if (!value.is_array())
            break;
        // Null stands for an absent field, not for an absent item: a null inside the list is
        // refused as not a number. An empty list fits.
        for (const auto& item : value) {
            if (const auto problem = problemWithWhole(item))
                return "holds an item that " + *problem;
        }
        return std::nullopt;
    }
    if (fits)
        return std::nullopt;
    return std::string("does not hold ") + typeName(type);
}

using Problem = SyncSchema::Problem;

// Stops at the first fault. Problems tied to one field carry its name, which the upload's answer
// passes on to the client; the others leave it empty.
std::optional<Problem> problemWithRecord(const Fields& fields, const nlohmann::json& key, const nlohmann::json& record)
{
    if (!record.is_object())
        return Problem{{}, "its record is not an object"};
    // This walks the fields that were sent, not the declared ones, so a missing field raises no
    // problem while an undeclared one does.
    for (const auto& [name, value] : record.items()) {
        const auto field = fields.find(name);
        if (field == fields.end())
            return Problem{name, "not a field of the class"};
        if (const auto problem = problemWithValue(value, field->second))
            return Problem{name, *problem};
    }
    // The key names the record: its own _id must agree.
    const auto id = record.find("_id");
    // A missing _id counts as null. A null key therefore agrees with a record that has no _id or a
    // null one, and a 24-digit key needs the very same text in the record.
    if ((id == record.end() ? nlohmann::json() : *id) != key)
        return Problem{{}, "its key does not match the record's _id"};
    return std::nullopt;
}

std::optional<Problem> problemWithFieldList(const Fields& fields, const nlohmann::json& names)
{
    if (!names.is_array())
        return Problem{{}, "its fields are not a list"};
    for (const auto& name : names) {
        // The string test guards the get that follows, which would throw on any other type.
        // Repeated names and an empty list are accepted.
        if (!name.is_string() || !fields.contains(name.get<std::string>()))
            return Problem{{}, "its fields name " + name.dump() + ", which is not a field of the class"};
    }
    return std::nullopt;
}

// The members every change has, apart from its record.
std::optional<Problem> problemWithHead(const nlohmann::json& change)
{
    // Runs before every other check, and what it proves is relied on later: class is a known name,
    // op is one of two texts, key is null or an object id, and time is a whole number.
    if (!change.is_object())
        return Problem{{}, "it is not an object"};
    const auto cls = change.find("class");
    if (cls == change.end() || !cls->is_string() || !classes().contains(cls->get<std::string>()))
        return Problem{{}, "its class is not one the service knows"};
    const auto op = change.find("op");
    // An op that is not a text simply compares unequal to both, so it needs no type test of its
    // own.
    if (op == change.end() || (*op != "upsert" && *op != "delete"))
        return Problem{{}, "its op is neither \"upsert\" nor \"delete\""};
    const auto key = change.find("key");
    if (key == change.end() || !(key->is_null() || isObjectId(*key)))
        return Problem{{}, "its key is neither null nor an object id"};
    const auto time = change.find("time");
    if (time == change.end())
        return Problem{{}, "it has no time"};
    // The conversion to double is reached only when the time is a valid whole number. For -1 there
    // is no problem text, so value_or supplies the ending: "its time is before 1970".
    if (const auto problem = problemWithWhole(*time); problem || time->get<double>() < 0)
        return Problem{{}, "its time " + problem.value_or("is before 1970")};
    return std::nullopt;
}

} // namespace

std::optional<Problem> SyncSchema::problemWithChange(const nlohmann::json& change)
{
    // Must stay first: the lookups of op, class and key below use operator[] on a const object,
    // which has no defined result for a missing member.
    if (auto problem = problemWithHead(change))
        return problem;
    // The flag is optional, but when present it must be a real boolean; null is refused.
    if (const auto handOver = change.find("handover"); handOver != change.end() && !handOver->is_boolean())
        return Problem{{}, "its handover is neither true nor false"};
    // A deletion is identified by class and key alone, so a record or field list sent along with
    // it is not examined.
    if (change["op"] == "delete")
        return std::nullopt;
    // at cannot throw here, because the head check has already found the class in the table.
    const Fields& fields = classes().at(change["class"].get<std::string>());
    const auto record = change.find("record");
    if (record == change.end())
        return Problem{{}, "the upsert has no record"};
    if (auto problem = problemWithRecord(fields, change["key"], *record))
        return problem;
    // The list is optional, and null does not count as leaving it out.
    if (const auto named = change.find("fields"); named != change.end())
        return problemWithFieldList(fields, *named);
    return std::nullopt;
}

const std::vector<std::string>& SyncSchema::fieldNames(const std::string& className)
{
    // Filled once, on the first call. Because the field table is a sorted map, each list comes out
    // in alphabetical order, not in the order written in the table.
    static const std::map<std::string, std::vector<std::string>> names = [] {
        std::map<std::string, std::vector<std::string>> all;
        for (const auto& [name, fields] : classes()) {
            for (const auto& [field, type] : fields)
                all[name].push_back(field);
        }
        return all;
    }();
    // Static so that the reference returned for an unknown class outlives the call.
    static const std::vector<std::string> none;
    const auto found = names.find(className);
    return found == names.end() ? none : found->second;
}

} // namespace devcloud
