// The sync service takes no stamp as more than a minute ahead of its clock:
// one computer whose clock runs ahead decides a field for a minute at most.
#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

using namespace devcloudtest;

namespace {

constexpr const char* kChanges = "/api/sync/v1/app/quillmere-dev/changes?partition=dev.user%40example.com";
constexpr std::int64_t kMinute = 60'000;

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

nlohmann::json rename(const std::string& key, const std::string& name, std::int64_t time)
{
    return {{"class", "QMProject"}, {"op", "upsert"}, {"key", key}, {"fields", {"name"}},
            {"record", {{"_id", key}, {"name", name}}}, {"time", time}};
}

class SyncClockTest : public DevCloudSuite
{
protected:
    void SetUp() override
    {
        DevCloudSuite::SetUp();
        http.set_bearer_token_auth(syncAccessToken(http));
    }

    void upload(const std::string& client, const nlohmann::json& change)
    {
        const auto answer = http.Post(kChanges, nlohmann::json{{"client", client}, {"changes", {change}}}.dump(),
                                      "application/json");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    }

    // The record of the key as the service holds it: its name and the name's stamp.
    std::pair<std::string, std::int64_t> held(const std::string& key)
    {
        const auto page = json(http.Get(std::string(kChanges) + "&since=0"));
        for (const auto& change : page["changes"]) {
            if (change["key"] == key) {
                const auto& shape = page["shapes"][change["shape"].get<std::size_t>()];
                for (std::size_t i = 0; i < shape.size(); ++i) {
                    if (shape[i] != "name")
                        continue;
                    const auto stamp = change.contains("times") && change["times"].contains("name")
                        ? change["times"]["name"][0] : change["time"];
                    return {change["values"][i].get<std::string>(), stamp.get<std::int64_t>()};
                }
            }
        }
        ADD_FAILURE() << "the service holds no record " << key;
        return {};
    }
};

TEST_F(SyncClockTest, AStampMoreThanAMinuteAheadIsTakenAsTheServicesClockAndAMinute)
{
    struct Case
    {
        const char* what;
        std::int64_t ahead;
        bool keptAsSent;
    };
    const Case cases[] = {
        {"a year ahead", 365LL * 24 * 3600 * 1000, false},
        {"two minutes ahead", 2 * kMinute, false},
        {"half a minute ahead", kMinute / 2, true},
        {"an hour behind", -60 * kMinute, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "65f0a1b2c3d4e5f6012345a" + std::to_string(n++);
        const std::int64_t before = nowMs();
        const std::int64_t sent = before + c.ahead;
        upload("skewed", rename(key, c.what, sent));
        const std::int64_t after = nowMs();
        const auto [name, time] = held(key);
        EXPECT_EQ(name, c.what);
        if (c.keptAsSent) {
            EXPECT_EQ(time, sent);
        } else {
            EXPECT_GE(time, before + kMinute);
            EXPECT_LE(time, after + kMinute);
        }
    }
}

// A clock a year ahead renames first; another computer, having seen that
// stamp, renames a moment later: its edit is later by the stamps, so it wins
// at once, although its stamp too is a minute ahead of the service.
TEST_F(SyncClockTest, AnEditStampedAfterABroughtDownStampWinsOverIt)
{
    const std::string key = "65f0a1b2c3d4e5f6012345b0";
    upload("zz-ahead", rename(key, "Ahead", nowMs() + 365LL * 24 * 3600 * 1000));
    const std::int64_t seen = held(key).second;
    upload("aa-after-seeing", rename(key, "After seeing it", seen + 1));
    EXPECT_EQ(held(key), std::make_pair(std::string("After seeing it"), seen + 1));
}

} // namespace
