// The sync service tells a client when it no longer holds what the client
// heard of: put back to a backup, it numbers its next changes as before, but
// under a history of its own.
#include "DevCloudTestSupport.h"

#include "Database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace devcloudtest;

namespace {

constexpr const char* kChanges = "/api/sync/v1/app/quillmere-dev/changes?partition=dev.user%40example.com";

class SyncHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto http = client(cloud);
        token = syncAccessToken(http);
    }

    // A connection of its own each time: the server restarts between calls.
    httplib::Client http()
    {
        auto http = client(cloud);
        http.set_bearer_token_auth(token);
        return http;
    }

    struct Heard
    {
        std::int64_t version = 0;
        std::string history;
    };

    // Uploads a project (named `name`), naming what the client heard of when given.
    httplib::Result upload(const std::string& name, const std::string& check = "")
    {
        static int n = 0;
        const std::string key = "65f0a1b2c3d4e5f60123" + std::to_string(1000 + n++);
        const nlohmann::json change{{"class", "QMProject"}, {"op", "upsert"}, {"key", key},
                                    {"record", {{"_id", key}, {"name", name}}}, {"time", 1}};
        return http().Post(std::string(kChanges) + check,
                           nlohmann::json{{"client", "c"}, {"changes", {change}}}.dump(), "application/json");
    }

    Heard uploaded(const std::string& name)
    {
        const auto answer = json(upload(name));
        return {answer.value("version", std::int64_t(-1)), answer.value("history", std::string())};
    }

    httplib::Result download(std::int64_t since, const std::string& check = "")
    {
        return http().Get(std::string(kChanges) + "&since=" + std::to_string(since) + check);
    }

    static std::string check(const Heard& heard)
    {
        return "&known=" + std::to_string(heard.version) + "&history=" + heard.history;
    }

    DevCloudProcess cloud;
    std::string token;
};

TEST_F(SyncHistoryTest, AServicePutBackToABackupTellsAClientThatHeardOfWhatItLost)
{
    const Heard first = uploaded("Before the backup");
    ASSERT_FALSE(first.history.empty());
    const auto page = json(download(0));
    EXPECT_EQ(page["version"], first.version);
    EXPECT_EQ(page["history"], first.history) << "a page names the history of its version";

    QTemporaryDir backup;
    cloud.backUpTo(backup.path());
    const Heard lost = uploaded("Acknowledged after the backup");
    ASSERT_GT(lost.version, first.version);
    EXPECT_NE(lost.history, first.history) << "every upload has an id of its own";
    EXPECT_EQ(download(first.version, check(lost))->status, 200);
    EXPECT_EQ(download(0, check(first))->status, 200) << "an earlier version heard of is still held";

    cloud.restoreFrom(backup.path());
    // The service went back below what the client heard of.
    auto refused = download(first.version, check(lost));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(json(refused)["error_code"], "HistoryChanged");
    refused = upload("Sent by a client out of step", check(lost));
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(json(download(0))["version"], first.version) << "nothing of a refused upload is stored";

    // Other clients pass the lost version again, under another history.
    const Heard again = uploaded("Sent by another computer after the restore");
    EXPECT_EQ(again.version, lost.version) << "the numbers come again";
    EXPECT_NE(again.history, lost.history);
    uploaded("And more");
    refused = download(lost.version, check(lost));
    EXPECT_EQ(refused->status, 409) << "a version passed again is no longer the one heard of";
    EXPECT_EQ(download(first.version, check(first))->status, 200) << "what the backup holds is still in step";
    // A client from before histories names its version alone: checked against the latest.
    EXPECT_EQ(download(0, "&known=" + std::to_string(again.version + 1))->status, 200);
    EXPECT_EQ(download(0, "&known=" + std::to_string(again.version + 1000))->status, 409);
}

// Sign-ins do not go back with the records: a session begun after the backup
// still holds once the service is put back to it.
TEST_F(SyncHistoryTest, ASessionBegunAfterTheBackupOutlivesTheRestore)
{
    QTemporaryDir backup;
    cloud.backUpTo(backup.path());
    auto http = client(cloud);
    const auto user = signedInUser(http);
    const auto login = json(postJson(http, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                     {{"token", user["idToken"]}}));
    ASSERT_TRUE(login.contains("access_token")) << login.dump();
    cloud.restoreFrom(backup.path());

    token = login["access_token"].get<std::string>();
    EXPECT_EQ(download(0)->status, 200);
    auto again = client(cloud);
    again.set_bearer_token_auth(login["refresh_token"].get<std::string>());
    const auto refreshed = again.Post("/api/client/v2.0/auth/session");
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->status, 200) << refreshed->body;
    token = "s1." + token.substr(3, 10) + ".forged";
    EXPECT_EQ(download(0)->status, 401) << "a token must carry the service's signature";
}

// A data directory written before histories: its partitions get one at start,
// and clients that heard nothing of histories stay in step.
TEST_F(SyncHistoryTest, ChangesStoredBeforeHistoriesGetOne)
{
    const Heard first = uploaded("Stored before histories");
    cloud.stop();
    {
        devcloud::Database db(std::filesystem::path(cloud.dataDir().toStdString()) / "devcloud.sqlite3");
        db.exec("DROP TABLE sync_history");
    }
    cloud.restart();
    EXPECT_EQ(download(0, "&known=" + std::to_string(first.version))->status, 200);
    const auto page = json(download(0));
    ASSERT_TRUE(page.contains("history"));
    const Heard heard{first.version, page["history"].get<std::string>()};
    EXPECT_EQ(download(first.version, check(heard))->status, 200);
    const auto next = json(upload("After", check(heard)));
    EXPECT_GT(next.value("version", 0), first.version);
    EXPECT_TRUE(next.contains("history"));
}

} // namespace
