// The sync service checks every member of every uploaded change for its type
// and range, and a refusal names the change at fault, so that its sender can
// set that one aside and send the rest.
#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace devcloudtest;

namespace {

constexpr const char* kChanges = "/api/sync/v1/app/quillmere-dev/changes?partition=dev.user%40example.com";
constexpr std::int64_t kLargestWhole = std::int64_t(1) << 53;
const std::string kId = "65f0a1b2c3d4e5f601234567";

nlohmann::json upsert(const std::string& cls, nlohmann::json record)
{
    record["_id"] = kId;
    return {{"class", cls}, {"op", "upsert"}, {"key", kId}, {"record", record}, {"time", 1}};
}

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
        DevCloudSuite::SetUp();
        const auto user = signedInUser(http);
        const auto login = postJson(http, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                    {{"token", user["idToken"]}});
        ASSERT_EQ(login->status, 200) << login->body;
        http.set_bearer_token_auth(json(login)["access_token"].get<std::string>());
    }

    httplib::Result upload(const nlohmann::json& body) { return http.Post(kChanges, body.dump(), "application/json"); }

    std::int64_t version() { return json(http.Get(std::string(kChanges) + "&since=0")).value("version", -1); }
};

TEST_F(SyncUploadTest, AHostileChangeIsRefusedByNameAndNothingOfItsUploadIsStored)
{
    const nlohmann::json good = upsert("QMProject", {{"name", "Fine"}});
    const nlohmann::json task = upsert("QMTask", {{"name", "T"}});
    const auto huge = std::numeric_limits<std::uint64_t>::max();
    struct Case
    {
        const char* what;
        nlohmann::json change;
        const char* field; // empty: the change as a whole
    };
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
    };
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
    ASSERT_EQ(held["changes"].size(), 1u);
    EXPECT_LE(held["changes"][0]["time"].get<std::int64_t>(), (now() + 61) * 1000);
    EXPECT_EQ(held["changes"][0]["values"], nlohmann::json::array({kId, kLargestWhole}));
}

} // namespace
