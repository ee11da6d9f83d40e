/*
 * Runs the realtime database client against a fake HTTP server and checks both the answers it
 * gives and the requests it sends. The fixture owns the server, a fixed authentication object and
 * the client, and its helpers turn callback calls into blocking ones. Tests that expect traffic
 * register their routes first, then call through a reference and look at what the server recorded.
 * The client reaches the authentication object through a callback, so a test can change the user
 * or the token error between calls.
 */
#include "FakeHttpServer.h"
#include "support/WaitFor.h"

#include "cloud/RealtimeDatabaseClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <set>

using namespace cloud;
using testsupport::FakeHttpServer;
using testsupport::waitFor;

namespace {

// A hosted authentication client with a fixed user and token.
class FixedAuth : public HostedAuth
{
public:
    std::optional<AuthUser> user;
    // Set even while user is empty, so the read test shows that the client sends no token because
    // nobody is signed in, not because none was available.
    std::optional<QString> token = QString("db-id-token");
    std::optional<QString> tokenError;

    std::optional<AuthUser> currentUser() const override { return user; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        // Answers before getIDToken returns. A set tokenError suppresses the token, so the two
        // never arrive together.
        completion(tokenError ? std::nullopt : token, tokenError);
    }
    void signIn(const GoogleCredential&, std::function<void(std::optional<QString>)>) override {}
    std::optional<QString> signOut() override { return std::nullopt; }
    ListenerHandle addStateDidChangeListener(StateListener) override { return 0; }
    void removeStateDidChangeListener(ListenerHandle) override {}
};

class RealtimeDatabaseTest : public ::testing::Test
{
protected:
    // Must stay above database, whose initializer calls server.base(). Members are destroyed in
    // reverse order, so the client goes before the server and the authentication object it refers
    // to.
    FakeHttpServer server;
    FixedAuth auth;
    RealtimeDatabaseClient database{QUrl(server.base() + "/db/?ns=demo"), [this]() -> HostedAuth& { return auth; }};

    std::optional<QString> write(const DatabaseReference& reference, const QJsonObject& value)
    {
        // Needed besides error, because a finished write without an error and an unfinished one
        // both leave error empty.
        bool answered = false;
        std::optional<QString> error;
        reference.setValue(value, [&](std::optional<QString> e) {
            error = e;
            answered = true;
        });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return error;
    }

    std::pair<QJsonValue, std::optional<QString>> read(const DatabaseReference& reference)
    {
        bool answered = false;
        std::pair<QJsonValue, std::optional<QString>> result;
        reference.observeSingleEvent([&](const QJsonValue& value, std::optional<QString> error) {
            result = {value, error};
            answered = true;
        });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return result;
    }
};

} // namespace

TEST_F(RealtimeDatabaseTest, WritesAChildWithAnAutomaticKeyCarryingTheUsersToken)
{
    auth.user = AuthUser{"u-1", {}, {}, {}};
    // Echoes the body and matches exactly one path segment below intervals, so a key containing a
    // slash would find no route.
    server.route("PUT", R"(/db/intervals/[^/]+\.json)", [](const auto& request) { return FakeHttpServer::Reply{200, request.body}; });
    const DatabaseReference reference = database.reference().child("intervals").childByAutoId();
    EXPECT_EQ(reference.path().section('/', 0, 0), "intervals");
    EXPECT_EQ(reference.key().size(), 20);

    const QJsonObject value{{"task", "Write"}, {"working_interval", 25}, {"utc_offset", 5.5}, {"isDisplayLeaderboard", true}};
    EXPECT_FALSE(write(reference, value));
    const auto requests = server.requests();
    // Stops the test here if the count differs, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/db/intervals/" + reference.key().toStdString() + ".json");
    EXPECT_EQ(FakeHttpServer::value(requests[0], "auth"), "db-id-token");
    EXPECT_EQ(FakeHttpServer::value(requests[0], "ns"), "demo");
    // Compares parsed objects, so the order of members and the spacing in the body do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object(), value);
}

TEST_F(RealtimeDatabaseTest, AFailedWriteAnswersTheReasonWithoutTheToken)
{
    auth.user = AuthUser{"u-1", {}, {}, {}};
    server.reply("PUT", R"(/db/intervals/.*)", 401, R"({"error" : "Permission denied"})");
    EXPECT_EQ(write(database.reference().child("intervals/abc"), {}), "Permission denied");

    // This body is not JSON and offers no error member to quote. The token travels in the
    // request's query, so a message that included the whole URL would reveal it.
    server.reply("PUT", R"(/db/other/.*)", 500, "oops");
    const auto error = write(database.reference().child("other/x"), {});
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->contains("db-id-token"));

    auth.tokenError = "No token today";
    // The count is taken after the earlier writes, so an equal count later means that a failed
    // token fetch ends the write before any request.
    const auto before = server.requests().size();
    EXPECT_EQ(write(database.reference().child("intervals/x"), {}), "No token today");
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(RealtimeDatabaseTest, ReadsAPathOnceAndAMissingValueAsNull)
{
    server.reply("GET", R"(/db/leaderboard/daily\.json)", 200,
                 R"({"-Nb1":{"name":"Ada","interval":7.0},"-Nb2":{"name":"Bo","interval":3}})");
    server.reply("GET", R"(/db/leaderboard/weekly\.json)", 200, "null");
    server.reply("GET", R"(/db/count\.json)", 200, "42");

    const auto [daily, dailyError] = read(database.reference().child("leaderboard/daily"));
    EXPECT_FALSE(dailyError);
    ASSERT_TRUE(daily.isObject());
    EXPECT_EQ(daily.toObject().keys(), QStringList({"-Nb1", "-Nb2"}));
    EXPECT_EQ(daily.toObject().value("-Nb1").toObject().value("interval").toDouble(), 7.0);
    // A body of null is a successful read of a missing value. Two child steps give the same path
    // as the single joined one used for daily.
    EXPECT_TRUE(read(database.reference().child("leaderboard").child("weekly")).first.isNull());
    EXPECT_EQ(read(database.reference().child("count")).first.toInt(), 42);
    // Nobody is signed in: the reads go without a token.
    for (const auto& request : server.requests())
        EXPECT_TRUE(FakeHttpServer::value(request, "auth").empty());

    // Status 200 alone is not success: a body that cannot be parsed has to come back as an error.
    server.reply("GET", R"(/db/broken\.json)", 200, "{not json");
    EXPECT_TRUE(read(database.reference().child("broken")).second);
}

TEST_F(RealtimeDatabaseTest, RefusesInvalidPathsAndInsecureHostsWithoutAsking)
{
    for (const char* path : {"a.b", "a#b", "a$b", "a[b", "a]b", "tab\there"})
        EXPECT_TRUE(write(database.reference().child(path), {})) << path;
    RealtimeDatabaseClient insecure(QUrl("http://db.example.com"), [this]() -> HostedAuth& { return auth; });
    const auto [value, error] = read(insecure.reference().child("leaderboard/daily"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("only https"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RealtimeDatabaseTest, ReferencesJoinPathsAndAutomaticKeysSortByCreation)
{
    const DatabaseReference root = database.reference();
    EXPECT_EQ(root.child("a").child("b/c").path(), "a/b/c");
    // Empty segments are dropped, so the leading, doubled and trailing slashes leave just a and b.
    EXPECT_EQ(root.child("/a//b/").path(), "a/b");
    EXPECT_EQ(root.child("a/b").key(), "b");

    QStringList keys;
    // A tight loop makes many keys within the same millisecond, so the order has to hold there
    // too, not just between different times.
    for (int i = 0; i < 500; ++i)
        keys << database.makeAutoId();
    QStringList sorted = keys;
    sorted.sort();
    EXPECT_EQ(sorted, keys);
    // The sorted comparison would still pass with equal neighbours; the set drops duplicates and
    // so proves that the keys are distinct.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), 500u);
    for (const QString& key : keys)
        EXPECT_TRUE(RealtimeDatabaseClient::isValidPath(key));
}
