/*
 * Drives a running dev cloud server over HTTP to pin down its realtime database: who may write or
 * read which path, how values are stored, and what input is refused. The suite signs in one user
 * up front and shares that token and user id, so tests on the fixture write as the same person
 * unless they sign in another. Writes go through /rtdb with the token in the query, while stored
 * state is checked through /__control/rtdb, which needs no token. The seed tests start processes
 * of their own, because a seed is given at start.
 */
#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace devcloudtest;

namespace {

// The token and uid are static because the suite set-up that fills them runs before any test
// object exists.
class RealtimeDatabaseTest : public DevCloudSuite
{
protected:
    static void SetUpTestSuite()
    {
        // The base set-up goes first, since cloud is dereferenced right after it.
        DevCloudSuite::SetUpTestSuite();
        auto http = client(*cloud);
        const auto user = signedInUser(http);
        idToken = user["idToken"];
        uid = user["localId"];
    }

    // Takes the id of the first key the server publishes, so that tokens signed by a test name a
    // key the server knows.
    static std::string authKeyId() { return json(client(*cloud).Get("/securetoken/v1/jwks"))["keys"][0]["kid"]; }
    // The default token is read at each call, so it is the one signed in for the suite. The path
    // must not carry a query yet, as "?auth=" is appended blindly.
    static std::string withAuth(const std::string& path, const std::string& token = idToken) { return path + "?auth=" + token; }

    // A small record the write rule accepts, provided that owner is the user of the token it is
    // sent with.
    static nlohmann::json interval(const std::string& owner = uid) { return {{"task", "x"}, {"user_id", owner}}; }

    static inline std::string idToken;
    static inline std::string uid;
};

TEST_F(RealtimeDatabaseTest, PushStoresChildUnderTimeOrderedAutoId)
{
    const nlohmann::json record{{"task", "Write report"},         {"working_interval", 25},
                                {"utc_offset", 5.5},              {"isDisplayLeaderboard", true},
                                {"user_id", uid}};
    const auto first = http.Post(withAuth("/rtdb/intervals.json"), record.dump(), "application/json");
    ASSERT_EQ(first->status, 200) << first->body;
    const std::string firstId = json(first)["name"];
    EXPECT_EQ(firstId.size(), 20u);
    const std::string secondId = json(http.Post(withAuth("/rtdb/intervals.json"), record.dump(), "application/json"))["name"];
    // Ids compare as plain strings, so sorting the keys gives the order in which the records were
    // pushed.
    EXPECT_LT(firstId, secondId);

    const auto all = json(http.Get("/__control/rtdb?path=intervals"));
    EXPECT_EQ(all[firstId], record);
    EXPECT_TRUE(all.contains(firstId));
    EXPECT_TRUE(all.contains(secondId));
}

TEST_F(RealtimeDatabaseTest, WritesNeedAValidIdTokenOfTheProject)
{
    auto other = signedInUser(http);
    const nlohmann::json expiredClaims{{"iss", std::string("https://securetoken.google.com/") + kProjectId},
                                       {"aud", kProjectId}, {"sub", "u"}, {"iat", now() - 7200}, {"exp", now() - 3600}};
    // Starts from the expired claims and moves exp an hour ahead, so this row does not end in the
    // expiry case, which has a message of its own.
    auto otherProject = expiredClaims;
    otherProject["aud"] = "another-project";
    otherProject["exp"] = now() + 3600;
    // Signing with the key from the server's own data directory gets these tokens past the
    // signature check, so that their claims are what is judged.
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
        const auto pushed = http.Post(row.path, interval().dump(), "application/json");
        EXPECT_EQ(pushed->status, 401);
        EXPECT_EQ(json(pushed)["error"], row.message);
        const auto put = http.Put(row.path, interval().dump(), "application/json");
        EXPECT_EQ(put->status, 401);
    }
    // The same path and kind of body pass with a good token and a matching user_id, so the
    // refusals above are due to the tokens.
    EXPECT_EQ(http.Post(withAuth("/rtdb/intervals.json", other["idToken"]), interval(other["localId"]).dump(),
                        "application/json")->status, 200);
}

// The rules the program needs: new intervals of one's own, the leaderboard to
// read, nothing else. One user can never change another's data or the tree.
TEST_F(RealtimeDatabaseTest, UsersMayOnlyAddTheirOwnNewIntervals)
{
    // Makes the next sign-in yield a different user; the check on localId below confirms that it
    // did.
    http.Post("/__control/next-user", R"({"sub": "200000000000000000002", "email": "other@example.com"})", "application/json");
    const auto other = signedInUser(http);
    ASSERT_NE(other["localId"], uid);
    const std::string mine = json(http.Post(withAuth("/rtdb/intervals.json"), interval().dump(), "application/json"))["name"];
    ASSERT_EQ(mine.size(), 20u);
    // PUT to a key that does not exist yet is allowed, so the overwrite rows below fail because
    // their key is taken, not because of the method.
    EXPECT_EQ(http.Put(withAuth("/rtdb/intervals/-Nnew0000000000000001.json"), interval().dump(), "application/json")->status, 200);

    struct Row
    {
        const char* what;
        std::string method, path;
        nlohmann::json body;
        // Rows act as the suite's user unless they name another token.
        std::string token = idToken;
    };
    const std::vector<Row> refused{
        {"no user_id", "POST", "/rtdb/intervals.json", {{"task", "x"}}},
        {"someone else's user_id", "POST", "/rtdb/intervals.json", interval(other["localId"])},
        {"not an object", "POST", "/rtdb/intervals.json", "x"},
        {"overwrite an interval", "PUT", "/rtdb/intervals/" + mine + ".json", interval()},
        {"another user overwrites it", "PUT", "/rtdb/intervals/" + mine + ".json", interval(other["localId"]), other["idToken"]},
        {"change a field", "PUT", "/rtdb/intervals/" + mine + "/task.json", "changed"},
        {"replace all intervals", "PUT", "/rtdb/intervals.json", nlohmann::json::object()},
        {"replace the whole tree", "PUT", "/rtdb/.json", nlohmann::json::object()},
        {"write the leaderboard", "PUT", "/rtdb/leaderboard/daily.json", nlohmann::json::array()},
        {"push to the leaderboard", "POST", "/rtdb/leaderboard/daily.json", {{"name", "me"}}},
        {"write elsewhere", "PUT", "/rtdb/scratch/a.json", {{"x", 1}}},
        {"read intervals", "GET", "/rtdb/intervals.json", nullptr},
        {"read the tree", "GET", "/rtdb/.json", nullptr},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        const std::string path = withAuth(row.path, row.token);
        // Any method other than GET and PUT is sent as POST. The body of a GET row is ignored.
        const auto result = row.method == "GET" ? http.Get(path)
            : row.method == "PUT"             ? http.Put(path, row.body.dump(), "application/json")
                                              : http.Post(path, row.body.dump(), "application/json");
        EXPECT_EQ(result->status, 401);
        EXPECT_EQ(json(result)["error"], "Permission denied");
    }
    // A 401 alone would not show that nothing was written, so the record is compared with what was
    // first pushed.
    const auto all = json(http.Get("/__control/rtdb?path=intervals"));
    EXPECT_EQ(all[mine], interval()) << "untouched";
    EXPECT_EQ(http.Get("/rtdb/leaderboard/daily.json")->status, 200);
}

TEST_F(RealtimeDatabaseTest, LeaderboardIsOpenAndOtherReadsNeedAToken)
{
    const auto leaderboard = http.Get("/rtdb/leaderboard/daily.json");
    EXPECT_EQ(leaderboard->status, 200);
    // A token does not open these two paths either: the test above sends one and is refused as
    // well.
    EXPECT_EQ(http.Get("/rtdb/intervals.json")->status, 401);
    EXPECT_EQ(http.Get("/rtdb/.json")->status, 401);
}

TEST_F(RealtimeDatabaseTest, StoredValuesKeepNoNullsAndArraysComeBack)
{
    nlohmann::json record = interval();
    record["empty"] = nlohmann::json::object();
    record["gone"] = nullptr;
    // The null leaves a gap at index 2 between 1, 2 and 4. Reading fills it again, so the list
    // still has four places.
    record["list"] = nlohmann::json::parse("[1,2,null,4]");
    record["nested"] = {{"inner", true}};
    const auto put = http.Put(withAuth("/rtdb/intervals/-Nshape000000000000001.json"), record.dump(), "application/json");
    ASSERT_EQ(put->status, 200);
    // The answer echoes the body as sent, with "empty" and "gone" still in it. Only the read below
    // shows the pruning: six keys go in, four come back.
    EXPECT_EQ(json(put), record);
    // Arrays come back as arrays, with nulls in small gaps.
    const auto stored = json(http.Get("/__control/rtdb?path=intervals/-Nshape000000000000001"));
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"task":"x","user_id":")" + uid
                                           + R"(","list":[1,2,null,4],"nested":{"inner":true}})"));
}

TEST_F(RealtimeDatabaseTest, RefusesInvalidPathsAndData)
{
    EXPECT_EQ(http.Get(withAuth("/rtdb/bad$key.json"))->status, 400);
    // %5B is an encoded "[", so keys must be checked after decoding.
    EXPECT_EQ(http.Get(withAuth("/rtdb/bad%5Bkey.json"))->status, 400);
    const auto notJson = http.Post(withAuth("/rtdb/intervals.json"), "{not json", "application/json");
    EXPECT_EQ(notJson->status, 400);
    EXPECT_TRUE(json(notJson)["error"].get<std::string>().starts_with("Invalid data"));
    // The path is fine here; the dot in a key inside the body is what is refused.
    EXPECT_EQ(http.Put(withAuth("/rtdb/intervals/k.json"), R"({"a.b":1})", "application/json")->status, 400);

    // Keys that are not UTF-8 are refused, so no later read of their parent breaks.
    EXPECT_EQ(http.Put(withAuth("/rtdb/intervals/%FF.json"), interval().dump(), "application/json")->status, 400);
    // C0 AF is an overlong form of "/", which a lenient decoder would accept.
    EXPECT_EQ(http.Get("/rtdb/leaderboard/%C0%AF.json")->status, 400);
    // ED A0 80 encodes the surrogate U+D800, which UTF-8 does not allow.
    EXPECT_EQ(http.Get(withAuth("/rtdb/intervals/a%ED%A0%80b.json"))->status, 400);
    EXPECT_EQ(http.Get("/rtdb/leaderboard/%E2%9C%93.json")->status, 200) << "well-formed UTF-8 is a key like any other";

    // Bodies nested beyond any need are refused before anything walks them.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const auto tooDeep = http.Put(withAuth("/rtdb/intervals/deep.json"), deep, "application/json");
    EXPECT_EQ(tooDeep->status, 400);
    EXPECT_EQ(json(tooDeep)["error"], "Invalid data; nested too deeply.");
    EXPECT_EQ(http.Get("/rtdb/leaderboard/daily.json")->status, 200) << "still up";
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
            // rfind with position 0 matches only at the start, so this is a prefix test. It has to
            // stop the test on failure, because the next line cuts the base URL off by its length
            // alone.
            ASSERT_EQ(url.rfind(photos, 0), 0u) << url;
            EXPECT_EQ(http.Get(url.substr(cloud.baseUrl().size()))->get_header_value("Content-Type"), "image/png");
        }
    }
}

TEST(RealtimeDatabaseSeedTest, BadSeedFileStopsTheStartWithAMessage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.json");
    // The temporary stream is closed at the end of the statement, so the truncated JSON is on disk
    // before the server starts.
    std::ofstream(path.toStdString()) << "[1, 2";
    EXPECT_THROW(DevCloudProcess({"--seed", path}), std::runtime_error);
    const QString deep = dir.filePath("deep.json");
    // Deeper than a write may nest: the tree would take it in, but not as a write.
    std::ofstream(deep.toStdString()) << "{\"a\":" << std::string(40, '[') << std::string(40, ']') << "}";
    EXPECT_THROW(DevCloudProcess({"--seed", deep}), std::runtime_error);
    EXPECT_THROW(DevCloudProcess({"--seed", dir.filePath("missing.json")}), std::runtime_error);
}

} // namespace
