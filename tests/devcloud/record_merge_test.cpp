// The service's conflict rules, one record at a time.
#include "RecordMerge.h"

#include <gtest/gtest.h>

using devcloud::IncomingChange;
using devcloud::mergeChange;
using devcloud::RecordState;
using devcloud::Stamp;
using nlohmann::json;

namespace {

const std::vector<std::string> kFields{"name", "estimate", "note"};

IncomingChange upsert(const json& record, std::int64_t time, const std::string& client,
                      std::optional<std::vector<std::string>> fields = std::nullopt, bool keyless = false)
{
    IncomingChange change;
    change.record = &record;
    change.stamp = {time, client};
    change.fields = std::move(fields);
    change.keyless = keyless;
    return change;
}

IncomingChange deletion(std::int64_t time, const std::string& client, bool keyless = false, bool handOver = false)
{
    IncomingChange change;
    change.deletion = true;
    change.handOver = handOver;
    change.stamp = {time, client};
    change.keyless = keyless;
    return change;
}

} // namespace

TEST(RecordMergeTest, FieldsMergeByTheirOwnStampsAndDeletesWin)
{
    const json added{{"name", "Report"}, {"estimate", 4}, {"note", "draft"}};
    const json estimate{{"name", "Report"}, {"estimate", 7}, {"note", "draft"}};
    const json renamed{{"name", "Quarterly report"}, {"estimate", 4}, {"note", "draft, then more"}};

    RecordState held = mergeChange({}, upsert(added, 100, "a"), kFields);
    // A changes the estimate at 200; B, later but uploading first, the name and note.
    held = mergeChange(held, upsert(renamed, 211, "b", std::vector<std::string>{"name", "note"}), kFields);
    held = mergeChange(held, upsert(estimate, 200, "a", std::vector<std::string>{"estimate"}), kFields);
    EXPECT_EQ(held.values, (json{{"name", "Quarterly report"}, {"estimate", 7}, {"note", "draft, then more"}}));

    // Of two edits of one field the later wins, whatever order they arrive in.
    const json older{{"name", "Old"}, {"estimate", 7}, {"note", "draft, then more"}};
    held = mergeChange(held, upsert(older, 150, "c", std::vector<std::string>{"name"}), kFields);
    EXPECT_EQ(held.values["name"], "Quarterly report");

    // A deletion wins over any later edit of the record.
    held = mergeChange(held, deletion(300, "a"), kFields);
    held = mergeChange(held, upsert(renamed, 400, "b", std::vector<std::string>{"name"}), kFields);
    EXPECT_EQ(held.kind, RecordState::Kind::Deleted);
}

// The keyless record is named by its class: once deleted, a later one is a new
// record, while an edit made before the deletion stays deleted.
TEST(RecordMergeTest, AKeylessRecordCanBeMadeAgainAfterItsDeletion)
{
    const json settings{{"target_intervals", 10}};
    const std::vector<std::string> fields{"target_intervals"};
    RecordState held = mergeChange({}, upsert(settings, 100, "a", std::nullopt, true), fields);
    held = mergeChange(held, deletion(200, "a", true), fields);

    EXPECT_EQ(mergeChange(held, upsert(settings, 150, "b", fields, true), fields).kind, RecordState::Kind::Deleted);
    const RecordState again = mergeChange(held, upsert(json{{"target_intervals", 12}}, 300, "b", std::nullopt, true), fields);
    EXPECT_EQ(again.kind, RecordState::Kind::Live);
    EXPECT_EQ(again.values, (json{{"target_intervals", 12}}));
}

// A deletion made by a hand-over (the record moved into another partition)
// stays marked so until a user's deletion of the record arrives, in either
// order: a user's deletion is never taken for a move.
TEST(RecordMergeTest, AHandOverStaysOneUntilAUsersDeletionArrives)
{
    const json added{{"name", "Report"}, {"estimate", 4}, {"note", "draft"}};
    const RecordState live = mergeChange({}, upsert(added, 100, "a"), kFields);
    const IncomingChange handOver = deletion(200, "x", false, true);
    const IncomingChange user = deletion(300, "z");
    const IncomingChange edit = upsert(added, 400, "b", std::vector<std::string>{"name"});
    struct Case
    {
        const char* what;
        std::vector<const IncomingChange*> changes;
        bool handedOver;
    };
    const Case cases[] = {
        {"a hand-over", {&handOver}, true},
        {"two hand-overs", {&handOver, &handOver}, true},
        {"a hand-over, then an edit", {&handOver, &edit}, true},
        {"a hand-over, then a user's deletion", {&handOver, &user}, false},
        {"a user's deletion, then a hand-over", {&user, &handOver}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordState held = live;
        for (const IncomingChange* change : c.changes)
            held = mergeChange(held, *change, kFields);
        EXPECT_EQ(held.kind, RecordState::Kind::Deleted);
        EXPECT_EQ(held.handOver, c.handedOver);
    }
}
