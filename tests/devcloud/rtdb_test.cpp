#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace devcloudtest;

namespace {

class RealtimeDatabaseTest : public DevCloudSuite
{
protected:
    static void SetUpTestSuite()
    {
        DevCloudSuite::SetUpTestSuite();
        auto http = client(*cloud);
        idToken = signedInUser(http)["idToken"];
    }

    static std::string authKeyId() { return json(client(*cloud).Get("/securetoken/v1/jwks"))["keys"][0]["kid"]; }
    static std::string withAuth(const std::string& path, const std::string& token = idToken) { return path + "?auth=" + token; }

    static inline std::string idToken;
};

TEST_F(RealtimeDatabaseTest, PushStoresChildUnderTimeOrderedAutoId)
{
    const nlohmann::json record{{"task", "Write report"}, {"working_interval", 25}, {"utc_offset", 5.5}, {"isDisplayLeaderboard", true}};
    const auto first = http.Post(withAuth("/rtdb/intervals.json"), record.dump(), "application/json");
    ASSERT_EQ(first->status, 200) << first->body;
    const std::string firstId = json(first)["name"];
    EXPECT_EQ(firstId.size(), 20u);
    const std::string secondId = json(http.Post(withAuth("/rtdb/intervals.json"), record.dump(), "application/json"))["name"];
    EXPECT_LT(firstId, secondId);

    const auto read = json(http.Get(withAuth("/rtdb/intervals/" + firstId + ".json")));
    EXPECT_EQ(read, record);
    const auto all = json(http.Get("/__control/rtdb?path=intervals"));
    EXPECT_TRUE(all.contains(firstId));
    EXPECT_TRUE(all.contains(secondId));
}

TEST_F(RealtimeDatabaseTest, WritesNeedAValidIdTokenOfTheProject)
{
    auto other = signedInUser(http);
    const nlohmann::json expiredClaims{{"iss", std::string("https://securetoken.google.com/") + kProjectId},
                                       {"aud", kProjectId}, {"sub", "u"}, {"iat", now() - 7200}, {"exp", now() - 3600}};
    auto otherProject = expiredClaims;
    otherProject["aud"] = "another-project";
    otherProject["exp"] = now() + 3600;
    const std::string keyFile = cloud->dataDir().toStdString() + "/auth-signing-key.pem";

    struct Row
    {
        const char* what;
        std::string path;
        const char* message;
    };
    const std::vector<Row> rows{
        {"no token", "/rtdb/intervals.json", "Permission denied"},
        {"garbage", withAuth("/rtdb/intervals.json", "garbage"), "Permission denied"},
        {"Google's token", withAuth("/rtdb/intervals.json", googleTokens(http)["id_token"]), "Permission denied"},
        {"expired", withAuth("/rtdb/intervals.json", signJwt(expiredClaims, keyFile, authKeyId())), "Auth token is expired"},
        {"other project", withAuth("/rtdb/intervals.json", signJwt(otherProject, keyFile, authKeyId())), "Permission denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto pushed = http.Post(row.path, R"({"task":"x"})", "application/json");
        EXPECT_EQ(pushed->status, 401);
        EXPECT_EQ(json(pushed)["error"], row.message);
        const auto put = http.Put(row.path, R"({"task":"x"})", "application/json");
        EXPECT_EQ(put->status, 401);
    }
    EXPECT_EQ(http.Post(withAuth("/rtdb/intervals.json", other["idToken"]), R"({"task":"x"})", "application/json")->status, 200);
}

TEST_F(RealtimeDatabaseTest, LeaderboardIsOpenAndOtherReadsNeedAToken)
{
    const auto leaderboard = http.Get("/rtdb/leaderboard/daily.json");
    EXPECT_EQ(leaderboard->status, 200);
    EXPECT_EQ(http.Get("/rtdb/intervals.json")->status, 401);
    EXPECT_EQ(http.Get("/rtdb/.json")->status, 401);
    EXPECT_EQ(json(http.Get(withAuth("/rtdb/nothing/here.json"))), nlohmann::json());
}

TEST_F(RealtimeDatabaseTest, PutReplacesSubtreesAndKeepsNoNulls)
{
    const auto put = http.Put(withAuth("/rtdb/scratch/a.json"), R"({"x":1,"y":{"z":"deep"}})", "application/json");
    ASSERT_EQ(put->status, 200);
    EXPECT_EQ(json(put), nlohmann::json::parse(R"({"x":1,"y":{"z":"deep"}})"));

    http.Put(withAuth("/rtdb/scratch/a/y.json"), R"("flat")", "application/json");
    EXPECT_EQ(json(http.Get(withAuth("/rtdb/scratch/a.json"))), nlohmann::json::parse(R"({"x":1,"y":"flat"})"));

    // A value under a former scalar turns it into an object.
    http.Put(withAuth("/rtdb/scratch/a/y/inner.json"), "true", "application/json");
    EXPECT_EQ(json(http.Get(withAuth("/rtdb/scratch/a/y.json"))), nlohmann::json::parse(R"({"inner":true})"));

    http.Put(withAuth("/rtdb/scratch/a/x.json"), "null", "application/json");
    http.Put(withAuth("/rtdb/scratch/b.json"), R"({"empty":{},"gone":null})", "application/json");
    EXPECT_EQ(json(http.Get(withAuth("/rtdb/scratch.json"))), nlohmann::json::parse(R"({"a":{"y":{"inner":true}}})"));

    // Arrays come back as arrays, with nulls in small gaps.
    http.Put(withAuth("/rtdb/scratch/list.json"), R"([1,2,null,4])", "application/json");
    EXPECT_EQ(json(http.Get(withAuth("/rtdb/scratch/list.json"))), nlohmann::json::parse("[1,2,null,4]"));
}

TEST_F(RealtimeDatabaseTest, RefusesInvalidPathsAndData)
{
    EXPECT_EQ(http.Get(withAuth("/rtdb/bad$key.json"))->status, 400);
    EXPECT_EQ(http.Get(withAuth("/rtdb/bad%5Bkey.json"))->status, 400);
    const auto notJson = http.Post(withAuth("/rtdb/intervals.json"), "{not json", "application/json");
    EXPECT_EQ(notJson->status, 400);
    EXPECT_TRUE(json(notJson)["error"].get<std::string>().starts_with("Invalid data"));
    EXPECT_EQ(http.Put(withAuth("/rtdb/scratch/k.json"), R"({"a.b":1})", "application/json")->status, 400);
    EXPECT_EQ(http.Put(withAuth("/rtdb/.json"), "5", "application/json")->status, 400);
}

TEST(RealtimeDatabaseSeedTest, SeedFileFillsTheLeaderboardWithPhotosOfThisServer)
{
    DevCloudProcess cloud({"--seed", QStringLiteral(QUILLMERE_SOURCE_DIR "/tools/devcloud/seed/leaderboard.json")});
    auto http = client(cloud);
    const std::string photos = cloud.baseUrl().toStdString() + "/photos/";
    for (const char* list : {"daily", "weekly"}) {
        SCOPED_TRACE(list);
        const auto entries = json(http.Get(std::string("/rtdb/leaderboard/") + list + ".json"));
        ASSERT_TRUE(entries.is_array());
        ASSERT_GE(entries.size(), 5u);
        for (const auto& entry : entries) {
            EXPECT_TRUE(entry["name"].is_string());
            EXPECT_TRUE(entry["interval"].is_number_integer());
            EXPECT_TRUE(entry["time"].is_number_integer());
            const std::string url = entry["profileUrl"];
            ASSERT_EQ(url.rfind(photos, 0), 0u) << url;
            EXPECT_EQ(http.Get(url.substr(cloud.baseUrl().size()))->get_header_value("Content-Type"), "image/png");
        }
    }
}

TEST(RealtimeDatabaseSeedTest, BadSeedFileStopsTheStartWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.json");
    std::ofstream(path.toStdString()) << "[1, 2";
    EXPECT_THROW(DevCloudProcess({"--seed", path}), std::runtime_error);
    EXPECT_THROW(DevCloudProcess({"--seed", dir.filePath("missing.json")}), std::runtime_error);
}

} // namespace
