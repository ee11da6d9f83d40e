// The sync service checks every member of every uploaded change for its type
// and range, and a refusal names the change at fault, so that its sender can
// set that one aside and send the rest.
#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <future>
#include <limits>
#include <optional>
#include <thread>

using namespace devcloudtest;

namespace {

// The query already holds "?partition=", so callers append further parameters with "&", as in
// "&since=0". The "@" of the partition is written as %40 here, while the control call in the last
// test gives it plainly in JSON.
constexpr const char* kChanges = "/api/sync/v1/app/quillmere-dev/changes?partition=dev.user%40example.com";
// 2^53 is 9007199254740992, the end of the range in which a double holds every whole number
// exactly; 9007199254740993 already has no double of its own. The tests expect the bound itself to
// be taken and the next number beyond it, on either side, to be refused.
constexpr std::int64_t kLargestWhole = std::int64_t(1) << 53;
const std::string kId = "65f0a1b2c3d4e5f601234567";

// Builds a change that is valid in its frame: the key and the record's _id are both kId, since a
// key that differs from the _id is refused. Tests for another record must therefore replace both
// together.
nlohmann::json upsert(const std::string& cls, nlohmann::json record)
{
    // The record is a copy, so the caller's value stays as it was. An empty {} arrives as JSON
    // null, which this assignment turns into an object holding just the _id.
    record["_id"] = kId;
    return {{"class", cls}, {"op", "upsert"}, {"key", kId}, {"record", record}, {"time", 1}};
}

// Works on a copy, so one good change can serve as the base of many bad ones. It sets a member of
// the change itself, not of its record, and calls can be nested to alter two members.
nlohmann::json with(nlohmann::json change, const std::string& member, const nlohmann::json& value)
{
    change[member] = value;
    return change;
}

class SyncUploadTest : public DevCloudSuite
{
protected:
    void SetUp() override
    {
        // The base class goes first because the token is fetched through its http client. Once the
        // token is set, the requests the tests send through http carry it.
        DevCloudSuite::SetUp();
        m_accessToken = syncAccessToken(http);
        http.set_bearer_token_auth(m_accessToken);
    }

    // Kept beside the client because tests that upload from other threads make clients of their
    // own, which need the same token.
    std::string m_accessToken;

    // The result is empty when no answer came at all, so it has to be tested before it is
    // dereferenced wherever that can happen.
    httplib::Result upload(const nlohmann::json& body) { return http.Post(kChanges, body.dump(), "application/json"); }

    // Reads the partition's current version from a listing; -1 stands for an answer without that
    // member.
    std::int64_t version() { return json(http.Get(std::string(kChanges) + "&since=0")).value("version", -1); }
};

// Each bad change travels behind a good one in the same upload. The good one shows that a refusal
// covers the whole upload, and it puts the bad one at index 1, so an answer that named index 0 by
// default would not pass.
TEST_F(SyncUploadTest, AHostileChangeIsRefusedByNameAndNothingOfItsUploadIsStored)
{
    const nlohmann::json good = upsert("QMProject", {{"name", "Fine"}});
    const nlohmann::json task = upsert("QMTask", {{"name", "T"}});
    // 18446744073709551615 fits an unsigned 64-bit number but not a signed one, so a reader that
    // converts before checking the range could see it as -1.
    const auto huge = std::numeric_limits<std::uint64_t>::max();
    struct Case
    {
        const char* what;
        nlohmann::json change;
        const char* field; // empty: the change as a whole
    };
    // The expected field is set where a value or name inside the record is at fault. Faults in the
    // change's own members, such as time, op, key or fields, expect an empty field. The uppercase
    // key has the same digits as kId, so its letter case alone makes it wrong.
    const Case cases[] = {
        {"a time of 2^64-1", with(good, "time", huge), ""},
        {"a time past 2^53", with(good, "time", kLargestWhole + 1), ""},
        {"a time before 1970", with(good, "time", -5), ""},
        {"a time in a text", with(good, "time", "1"), ""},
        {"a time with a fraction", with(good, "time", 1.5), ""},
        {"no time", [&] { auto c = good; c.erase("time"); return c; }(), ""},
        {"an estimate past 2^53", upsert("QMTask", {{"estimate_interval", kLargestWhole + 1}}), "estimate_interval"},
        {"an estimate below -2^53", upsert("QMTask", {{"estimate_interval", -kLargestWhole - 1}}), "estimate_interval"},
        {"an estimate of 2^64-1", upsert("QMTask", {{"estimate_interval", huge}}), "estimate_interval"},
        {"a date of 1e300", upsert("QMTask", {{"update_datetime", 1e300}}), "update_datetime"},
        {"a text for a real", upsert("QMSettings", {{"volume_alarm_interval", "loud"}}), "volume_alarm_interval"},
        {"a number for a flag", upsert("QMSettings", {{"isTickSound", 1}}), "isTickSound"},
        {"a list item past 2^53", upsert("RepeatTask", {{"days_of_week", {1, huge}}}), "days_of_week"},
        {"an unknown field", upsert("QMTask", {{"secret", 1}}), "secret"},
        {"an unknown class", upsert("QMSecret", {}), ""},
        {"an unknown op", with(task, "op", "merge"), ""},
        {"a key that is no object id", with(task, "key", "65F0A1B2C3D4E5F601234567"), ""},
        {"a key other than the _id", with(task, "key", "65f0a1b2c3d4e5f601234568"), ""},
        {"no key", [&] { auto c = task; c.erase("key"); return c; }(), ""},
        {"an upsert without a record", [&] { auto c = task; c.erase("record"); return c; }(), ""},
        {"a record that is a list", with(task, "record", {1, 2}), ""},
        {"fields naming no field", with(task, "fields", {"name", "nope"}), ""},
        {"fields that are no list", with(task, "fields", "name"), ""},
        {"a change that is a number", 5, ""},
        {"a hand-over mark that is no flag", with(with(task, "op", "delete"), "handover", 1), ""},
    };
    // Taken before the loop and compared after it: had the good change of one refused upload been
    // stored, the version would have moved.
    const std::int64_t before = version();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = upload({{"client", "hostile"}, {"changes", {good, c.change}}});
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 400) << answer->body;
        const auto body = json(answer);
        EXPECT_EQ(body["error_code"], "BadRequest");
        const auto& named = body["change"];
        EXPECT_EQ(named.value("index", -1), 1) << answer->body;
        EXPECT_EQ(named.value("field", std::string()), c.field) << answer->body;
        EXPECT_FALSE(named.value("reason", std::string()).empty()) << answer->body;
        // The refusal repeats the key as it was sent, even a malformed one. The change that is a
        // bare number and the one without a key have nothing to repeat, so they are left out here.
        if (c.change.is_object() && c.change.contains("key") && c.change["key"].is_string()) {
            EXPECT_EQ(named["key"], c.change["key"]);
        }
    }
    // The upload itself, not one of its changes.
    for (const nlohmann::json& client : {nlohmann::json(5), nlohmann::json::array(), nlohmann::json(nullptr)}) {
        const auto answer = upload({{"client", client}, {"changes", {good}}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << client.dump() << ": " << answer->body;
        EXPECT_FALSE(json(answer).contains("change"));
    }
    EXPECT_EQ(version(), before) << "nothing of a refused upload is stored";

    // The largest values are taken, and read back as they were sent; a time
    // that far ahead is taken as the service's clock and a minute.
    const auto largest = upload({{"client", "fine"},
                                 {"changes", {with(upsert("QMTask", {{"estimate_interval", kLargestWhole}}), "time", kLargestWhole)}}});
    ASSERT_EQ(largest->status, 200) << largest->body;
    const auto held = json(http.Get(std::string(kChanges) + "&since=0"));
    // Listing from 0 must show exactly one change, so the partition may hold no other record when
    // this test runs. The next test lists from a version of its own instead.
    ASSERT_EQ(held["changes"].size(), 1u);
    // now() is scaled by 1000 to match the change's time. Using 61 instead of 60 leaves one second
    // of slack over the minute: with now() at 1000 the bound is 1061000.
    EXPECT_LE(held["changes"][0]["time"].get<std::int64_t>(), (now() + 61) * 1000);
    // Values come without their field names, the _id first here; the names stand in a separate
    // shape, which the next test looks up.
    EXPECT_EQ(held["changes"][0]["values"], nlohmann::json::array({kId, kLargestWhole}));
}

// Uploads of one partition merge one after another: uploads sent at once,
// each setting another field of one record, leave the record with every
// field, at versions in the order they merged. (Beyond two at once they are
// refused as busy, and sent again, as a client does.)
TEST_F(SyncUploadTest, UploadsOfOnePartitionAtOnceEachSeeTheOthers)
{
    const std::vector<std::pair<std::string, nlohmann::json>> fields{
        {"name", "N"}, {"color", "red"}, {"task_note", "note"}, {"estimate_interval", 25},
        {"is_done", true}, {"order_id", 7}, {"card_id", "c"}, {"project_id", "p"}};
    // A record of its own (the suite's other tests stamp theirs late), held
    // before the edits, which are all later than it.
    const std::string key = "65f0a1b2c3d4e5f60123abcd";
    nlohmann::json made = upsert("QMTask", {});
    // Both places change together, or the upload would be refused for a key other than the _id.
    made["key"] = made["record"]["_id"] = key;
    const auto first = upload({{"client", "maker"}, {"changes", {made}}});
    ASSERT_EQ(first->status, 200) << first->body;
    std::vector<std::future<httplib::Result>> sent;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        nlohmann::json change = upsert("QMTask", {{fields[i].first, fields[i].second}});
        change["key"] = change["record"]["_id"] = key;
        // The change lists the one field it sets, so the eight edits touch different fields of the
        // same record.
        change["fields"] = {fields[i].first};
        // The times run from 100 to 107, so they differ from one another and are later than the 1
        // of the record made first.
        change["time"] = 100 + i;
        const std::string body = nlohmann::json{{"client", "c" + std::to_string(i)}, {"changes", {change}}}.dump();
        // The async policy forces a thread per upload; a deferred task would not start until get()
        // and the uploads would run one by one. The body is copied because the loop's variable is
        // gone by then. Using this is sound even when an assertion returns early, since the
        // future's destructor waits for its thread.
        sent.push_back(std::async(std::launch::async, [this, body] {
            auto own = client(*cloud);
            own.set_bearer_token_auth(m_accessToken);
            for (int attempt = 0;; ++attempt) {
                auto result = own.Post(kChanges, body, "application/json");
                // An answer of 503 is retried after 5 ms, up to 1001 posts or at least 5 seconds
                // of waiting. After that the 503 itself is returned and fails the status check
                // below; a missing answer is returned at once.
                if (!result || result->status != 503 || attempt == 1000)
                    return result;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }));
    }
    std::vector<std::int64_t> versions;
    for (auto& answer : sent) {
        const auto result = answer.get();
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        versions.push_back(json(result)["version"].get<std::int64_t>());
    }
    // Answers are collected in the order of sending, which need not be the order of merging.
    // Sorting puts equal versions side by side for the duplicate check and leaves the newest at
    // the back.
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(std::adjacent_find(versions.begin(), versions.end()), versions.end()) << "each upload has its own version";

    // Starting from the first upload's version leaves out what was held before the edits. The
    // eight edits must appear as one entry at the last version: if the record was made at 10 and
    // the edits took 11 to 18, one entry at 18.
    const auto held = json(http.Get(std::string(kChanges) + "&since=" + json(first)["version"].dump()));
    ASSERT_EQ(held["changes"].size(), 1u) << held.dump();
    const auto& record = held["changes"][0];
    EXPECT_EQ(record["version"], versions.back());
    // A record gives the index of its shape, the list of field names, and its values stand in the
    // same order. With the shape ["_id", "color"], values[1] is the color.
    const auto& shape = held["shapes"][record["shape"].get<std::size_t>()];
    for (const auto& [field, value] : fields) {
        const auto at = std::find(shape.begin(), shape.end(), field);
        // This must stop the test, because the position found is used as an index into the values
        // on the next line.
        ASSERT_NE(at, shape.end()) << field << " was lost: " << held.dump();
        EXPECT_EQ(record["values"][std::size_t(at - shape.begin())], value) << field;
    }
}

// A deletion marked as a hand-over is kept and sent marked; a user's
// deletion of the record arriving later is sent unmarked, and a change without
// the mark is a user's deletion.
TEST_F(SyncUploadTest, AHandOverDeletionIsSentMarkedUntilAUsersDeletionComes)
{
    // An absent optional leaves the member out of the change, which is a different upload from one
    // that sends false; both count as a user's deletion.
    const auto deletion = [](const std::string& key, std::int64_t time, std::optional<bool> handOver) {
        nlohmann::json change{{"class", "QMTask"}, {"op", "delete"}, {"key", key}, {"time", time}};
        if (handOver)
            change["handover"] = *handOver;
        return change;
    };
    const std::string moved = "65f0a1b2c3d4e5f60123aaa1", deleted = "65f0a1b2c3d4e5f60123aaa2";
    // Fetches a new listing on each call, so it shows the state after the latest upload. A key
    // that is not listed gives JSON null.
    const auto latest = [&](const std::string& key) {
        const auto held = json(http.Get(std::string(kChanges) + "&since=0"));
        for (const auto& change : held["changes"]) {
            if (change["key"] == key)
                return change;
        }
        return nlohmann::json();
    };
    ASSERT_EQ(upload({{"client", "x"}, {"changes", {deletion(moved, 10, true), deletion(deleted, 10, false)}}})->status, 200);
    EXPECT_EQ(latest(moved).value("handover", false), true) << latest(moved).dump();
    EXPECT_FALSE(latest(deleted).contains("handover")) << latest(deleted).dump();

    // The times 10, 20, 30 and 40 rise with each upload for this key, so none of the results below
    // comes from a change arriving with an older time.
    ASSERT_EQ(upload({{"client", "y"}, {"changes", {deletion(moved, 20, true)}}})->status, 200);
    EXPECT_EQ(latest(moved).value("handover", false), true) << "a second hand-over leaves it one";
    ASSERT_EQ(upload({{"client", "z"}, {"changes", {deletion(moved, 30, std::nullopt)}}})->status, 200);
    EXPECT_FALSE(latest(moved).contains("handover")) << latest(moved).dump();
    // Although this hand-over is later than the user's deletion, the mark does not return: once a
    // user has deleted the record, time order no longer decides the mark.
    ASSERT_EQ(upload({{"client", "y"}, {"changes", {deletion(moved, 40, true)}}})->status, 200);
    EXPECT_FALSE(latest(moved).contains("handover")) << "a user's deletion stays one";
}

// One user's upload that takes long holds only their own partition: another
// user's upload is answered meanwhile, and the held one merges after it. Its
// user's next upload waits its turn; one more is refused as busy on its head.
TEST_F(SyncUploadTest, AnUploadHeldInOnePartitionLeavesAnotherPartitionFree)
{
    const nlohmann::json change = upsert("QMProject", {{"name", "Slow"}});
    const std::string body = nlohmann::json{{"client", "slow"}, {"changes", {change}}}.dump();
    ASSERT_EQ(postJson(http, "/__control/hold-uploads", {{"partition", "dev.user@example.com"}, {"delayMs", 5000}})->status, 200);
    const auto send = [this, body] {
        auto own = client(*cloud);
        // The wait has to outlast the 5000 ms hold, and for the second upload also its turn behind
        // the first.
        own.set_read_timeout(std::chrono::seconds(20));
        own.set_bearer_token_auth(m_accessToken);
        return own.Post(kChanges, body, "application/json");
    };
    auto held = std::async(std::launch::async, send);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the held upload has its partition's turn by now
    auto next = std::async(std::launch::async, send);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // and the next one waits for it

    // A client of its own keeps the second user's token away from http, which must still speak for
    // the first user in the busy check below.
    auto other = client(*cloud);
    // Names the user of the coming sign-in, so it has to precede signedInUser() and the login that
    // uses its token.
    ASSERT_EQ(postJson(other, "/__control/next-user", {{"sub", "100000000000000000002"}, {"email", "other.user@example.com"}})->status, 200);
    const auto login = postJson(other, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                {{"token", signedInUser(other)["idToken"]}});
    ASSERT_EQ(login->status, 200) << login->body;
    other.set_bearer_token_auth(json(login)["access_token"].get<std::string>());
    const auto free = other.Post("/api/sync/v1/app/quillmere-dev/changes?partition=other.user%40example.com",
                                 nlohmann::json{{"client", "quick"}, {"changes", {change}}}.dump(), "application/json");
    ASSERT_TRUE(free);
    EXPECT_EQ(free->status, 200) << free->body;
    // Waiting zero seconds only polls: a timeout means the held upload is still running. The two
    // pauses use about 600 ms of the 5000, so the sign-in and the upload between have some four
    // seconds before this check would fail.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the other partition's upload waited for the held one";

    // Sent while one upload holds the partition and another waits, so it is the third at once. It
    // has to come before held.get(), which would wait until the place is free again.
    const auto busy = http.Post(kChanges, body, "application/json");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503) << busy->body;
    EXPECT_EQ(busy->get_header_value("Retry-After"), "1");

    const auto late = held.get();
    const auto later = next.get();
    ASSERT_TRUE(late && later);
    ASSERT_EQ(late->status, 200) << late->body;
    ASSERT_EQ(later->status, 200) << later->body;
    // The two uploads belong to different partitions, so this relies on version numbers that can
    // be compared across partitions: the free upload merged first and must have the lower one.
    EXPECT_GT(json(late)["version"].get<std::int64_t>(), json(free)["version"].get<std::int64_t>());
    EXPECT_GT(json(later)["version"].get<std::int64_t>(), json(late)["version"].get<std::int64_t>());
}

} // namespace
