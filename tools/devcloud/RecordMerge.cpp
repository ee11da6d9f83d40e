#include "RecordMerge.h"

#include <chrono>

namespace devcloud {

Stamp RecordState::stampOf(const std::string& field) const
{
    const auto found = stamps.find(field);
    return found == stamps.end() ? base : found->second;
}

std::int64_t MergeClock::tick()
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    std::int64_t last = m_last.load();
    std::int64_t next = 0;
    do {
        next = now > last ? now : last + 1;
    } while (!m_last.compare_exchange_weak(last, next));
    return next;
}

namespace {

void setValue(nlohmann::json& values, const std::string& field, const nlohmann::json& record)
{
    const auto value = record.find(field);
    if (value == record.end() || value->is_null())
        values.erase(field);
    else
        values[field] = *value;
}

} // namespace

RecordState mergeChange(RecordState held, const IncomingChange& change, const std::vector<std::string>& classFields)
{
    if (held.kind == RecordState::Kind::Deleted) {
        // A keyless record deleted once would otherwise bar its class from ever
        // having one again (a new settings record made without a key).
        if (!(change.keyless && !change.deletion && held.base < change.stamp))
            return held;
        held = RecordState{};
    }
    if (change.deletion) {
        RecordState deleted;
        deleted.kind = RecordState::Kind::Deleted;
        deleted.base = change.stamp;
        return deleted;
    }
    const nlohmann::json& record = *change.record;
    if (held.kind == RecordState::Kind::Absent) {
        RecordState added;
        added.kind = RecordState::Kind::Live;
        for (const auto& [name, value] : record.items()) {
            if (!value.is_null())
                added.values[name] = value;
        }
        added.base = change.stamp;
        return added;
    }
    const std::vector<std::string>& fields = change.fields ? *change.fields : classFields;
    for (const std::string& field : fields) {
        if (change.stamp < held.stampOf(field))
            continue; // the service holds a later value of this field
        setValue(held.values, field, record);
        held.stamps[field] = change.stamp;
    }
    // Fields that share the base's stamp need no entry of their own; when every
    // field was set by this change, it is the new base.
    bool allFromChange = true;
    for (const std::string& field : classFields)
        allFromChange = allFromChange && held.stampOf(field) == change.stamp;
    if (allFromChange) {
        held.base = change.stamp;
        held.stamps.clear();
    }
    std::erase_if(held.stamps, [&](const auto& entry) { return entry.second == held.base; });
    return held;
}

} // namespace devcloud
