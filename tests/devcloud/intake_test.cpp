#include "DevCloudTestSupport.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace devcloudtest;

namespace {

constexpr const char* kUploadPath = "/api/sync/v1/app/quillmere-dev/changes?partition=";
constexpr std::size_t kMaxUploadBytes = 8 * 1024 * 1024;

int statusOf(const std::string& answer)
{
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

std::string bodyOf(const std::string& answer)
{
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

std::string uploadHead(const std::string& partition, const std::string& token, std::size_t length)
{
    return "POST " + std::string(kUploadPath) + partition + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n")
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// An upload's body of `count` deletions of distinct records.
std::string deletions(std::size_t count)
{
    std::string changes;
    for (std::size_t i = 0; i < count; ++i) {
        char key[25];
        std::snprintf(key, sizeof key, "%024zx", i);
        changes += (i ? ",{" : "{") + std::string(R"("class":"QMProject","op":"delete","time":1,"key":")") + key + "\"}";
    }
    return R"({"client":"intake","changes":[)" + changes + "]}";
}

// The sync service checks who sends an upload before it reads the body, and
// reads no more of a body than an upload may carry.
class RequestIntakeTest : public DevCloudSuite
{
protected:
    void SetUp() override
    {
        DevCloudSuite::SetUp();
        const auto user = signedInUser(http);
        partition = "dev.user%40example.com";
        const auto login = postJson(http, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                    {{"token", user["idToken"]}});
        ASSERT_EQ(login->status, 200) << login->body;
        token = json(login)["access_token"];
    }

    httplib::Result upload(const std::string& body)
    {
        return http.Post(std::string(kUploadPath) + partition, {{"Authorization", "Bearer " + token}}, body, "application/json");
    }

    std::string partition;
    std::string token;
};

// A stranger announces 100 MB and sends the first 64 KB: the refusal comes at
// once, and the connection ends instead of the rest being taken for requests.
TEST_F(RequestIntakeTest, AStrangersBodyIsRefusedBeforeItIsRead)
{
    for (const std::string& who : {std::string(), std::string("made-up-token")}) {
        SCOPED_TRACE(who.empty() ? "no token" : "unknown token");
        RawConnection connection(cloud->port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(uploadHead(partition, who, 100'000'000) + R"({"changes":[)" + std::string(64 * 1024, ' ')));
        const std::string answer = connection.answer();
        ASSERT_EQ(statusOf(answer), 401) << answer;
        EXPECT_EQ(nlohmann::json::parse(bodyOf(answer))["error_code"], "InvalidSession");
        EXPECT_TRUE(connection.endedByServer());
    }
}

// A refused body is never read: the connection ends after the refusal, so
// neither the body nor a request sent after it on the same connection is taken
// for a request.
TEST_F(RequestIntakeTest, ARefusedBodyIsNeverTakenForTheNextRequest)
{
    RawConnection connection(cloud->port());
    ASSERT_TRUE(connection.connected());
    const std::string body = deletions(20);
    ASSERT_TRUE(connection.send(uploadHead(partition, "made-up-token", body.size()) + body
                                + uploadHead(partition, token, body.size()) + body));
    EXPECT_EQ(statusOf(connection.answer()), 401);
    EXPECT_TRUE(connection.endedByServer());
}

TEST_F(RequestIntakeTest, AnUploadLargerThanTheBoundIsRefusedWith413AndNothingIsStored)
{
    const auto version = [&] {
        const auto held = http.Get(std::string(kUploadPath) + partition + "&since=0", {{"Authorization", "Bearer " + token}});
        return held ? json(held).value("version", -1) : -1;
    };
    const int before = version();
    // Announced larger: refused on the head alone, before any of it is sent.
    {
        RawConnection connection(cloud->port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(uploadHead(partition, token, 100'000'000)));
        const std::string answer = connection.answer();
        ASSERT_EQ(statusOf(answer), 413) << answer;
        EXPECT_EQ(nlohmann::json::parse(bodyOf(answer))["error_code"], "PayloadTooLarge");
        EXPECT_TRUE(connection.endedByServer());
    }
    // Sent in chunks, without a length: refused once it grows past the bound.
    {
        const std::string chunk(1024 * 1024, ' ');
        std::size_t sent = 0;
        const auto answer = http.Post(
            std::string(kUploadPath) + partition, {{"Authorization", "Bearer " + token}},
            [&](std::size_t, httplib::DataSink& sink) {
                if (sent > kMaxUploadBytes) {
                    sink.done();
                    return true;
                }
                sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            },
            "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 413);
    }
    // More changes than an upload may carry, in few bytes.
    {
        const auto answer = upload(deletions(10001));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 413) << answer->body;
        EXPECT_EQ(json(answer)["error_code"], "PayloadTooLarge");
    }
    EXPECT_EQ(version(), before);

    // As many as it may carry are taken.
    const auto whole = upload(deletions(10000));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200) << whole->body;
}

// A request that waits for "100 Continue" and is refused on its head hears the
// refusal at once and never a 100; its connection then ends, so a body sent all
// the same is never taken for a request. One let through gets its 100.
TEST_F(RequestIntakeTest, AHeadRefusedBeforeItsBodyGetsNoContinue)
{
    const std::string body = deletions(20);
    const auto head = [&](const std::string& target, const std::string& headers, std::size_t length) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
            + headers + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const std::string upload = kUploadPath + partition;
    struct Case
    {
        const char* what;
        std::string head;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"upload without a token", head(upload, "", body.size()), 401, "invalid session: access token expired or unknown"},
        {"upload with an unknown token", head(upload, "Authorization: Bearer made-up\r\n", body.size()), 401,
         "invalid session: access token expired or unknown"},
        {"upload larger than its bound", head(upload, "Authorization: Bearer " + token + "\r\n", 100'000'000), 413,
         "PayloadTooLarge"},
        {"session refresh without a token", head("/api/client/v2.0/auth/session", "", body.size()), 401, "missing refresh token"},
        {"sign-in without the API key", head("/identitytoolkit/v1/accounts:signInWithIdp", "", body.size()), 403,
         "PERMISSION_DENIED"},
        {"token refresh with a wrong API key", head("/securetoken/v1/token?key=wrong", "", body.size()), 400,
         "API key not valid"},
        {"realtime database write without a token", head("/rtdb/intervals.json", "", body.size()), 401, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(cloud->port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(c.head));
        const std::string answer = connection.answer();
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        EXPECT_NE(bodyOf(answer).find(c.text), std::string::npos) << answer;
        connection.send(body + uploadHead(partition, token, body.size()) + body);
        EXPECT_TRUE(connection.endedByServer());
    }

    RawConnection connection(cloud->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(head(upload, "Authorization: Bearer " + token + "\r\n", body.size())));
    EXPECT_EQ(statusOf(connection.answer()), 100);
    ASSERT_TRUE(connection.send(body));
    const std::string answer = connection.answer();
    EXPECT_EQ(statusOf(answer), 200) << answer;
}

// A refusal given on the head goes out at once when the announced body never
// comes, stays the answer, and the connection ends.
TEST_F(RequestIntakeTest, ARefusalStandsWhenTheBodyNeverComes)
{
    RawConnection connection(cloud->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(uploadHead(partition, "", 1000)));
    QElapsedTimer clock;
    clock.start();
    const std::string answer = connection.answer();
    // Before the server's 3 s read time-out: the refusal does not wait for the body.
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(statusOf(answer), 401) << answer;
    EXPECT_EQ(nlohmann::json::parse(bodyOf(answer))["error_code"], "InvalidSession");
    EXPECT_TRUE(connection.endedByServer());
}

// Every route that reads JSON refuses a body nested deeper, or holding more
// values, than any request needs, before it is parsed: a request the route
// takes is refused once one of its members nests past the bound or holds too
// many values (the upload's bound is its own, far larger).
TEST_F(RequestIntakeTest, EveryJsonRouteRefusesADeepOrCrowdedBody)
{
    const auto user = signedInUser(http);
    const std::string idToken = user["idToken"];
    const std::string googleIdToken = googleTokens(http)["id_token"];
    struct Case
    {
        const char* what;
        std::string method;
        std::string target;
        httplib::Headers headers;
        nlohmann::json body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"sign-in", "POST", std::string("/identitytoolkit/v1/accounts:signInWithIdp?key=") + kApiKey, {},
         {{"requestUri", "http://localhost"}, {"postBody", "id_token=" + googleIdToken + "&providerId=google.com"}},
         "Invalid JSON payload received."},
        {"token refresh", "POST", std::string("/securetoken/v1/token?key=") + kApiKey, {},
         {{"grant_type", "refresh_token"}, {"refresh_token", user["refreshToken"]}}, "Invalid JSON payload received."},
        {"sync login", "POST", "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login", {},
         {{"token", idToken}}, "expected a JSON object"},
        {"sync upload", "POST", kUploadPath + partition, {{"Authorization", "Bearer " + token}},
         {{"client", "deep"}, {"changes", nlohmann::json::array()}}, "expected {"},
        {"realtime database write", "POST", "/rtdb/intervals.json?auth=" + idToken, {},
         {{"task", "deep"}, {"user_id", user["localId"]}}, "Invalid data;"},
        {"failure rule", "POST", "/__control/fail", {}, {{"endpoint", "/token"}}, "must be a JSON object"},
        {"long-poll hold", "POST", "/__control/hold-long-polls", {}, {{"delayMs", 0}}, "must be a JSON object"},
        {"next user", "POST", "/__control/next-user", {}, {{"sub", "deep"}}, "must be a JSON object"},
        {"sign-in refusal", "POST", "/__control/sign-in-refusal", {}, {{"needConfirmation", true}}, "must be a JSON object"},
    };
    // Inside the object: one level past the depth bound, or as many values as
    // the route's bound allows besides the object's own.
    const std::string deep = ",\"deep\":" + std::string(32, '[') + std::string(32, ']') + "}";
    const auto crowded = [](std::size_t values) {
        std::string member = ",\"many\":[0";
        for (std::size_t i = 1; i < values; ++i)
            member += ",0";
        return member + "]}";
    };
    for (const Case& c : cases)
    for (const bool isDeep : {true, false}) {
        SCOPED_TRACE(std::string(isDeep ? "deep " : "crowded ") + c.what);
        const bool upload = c.target.starts_with(kUploadPath);
        std::string text = c.body.dump();
        text.replace(text.size() - 1, 1, isDeep ? deep : crowded(upload ? 1'000'000 : 10'000));
        httplib::Request request;
        request.method = c.method;
        request.path = c.target;
        request.headers = c.headers;
        request.body = text;
        request.set_header("Content-Type", "application/json");
        const auto answer = http.send(request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << answer->body;
        EXPECT_NE(answer->body.find(c.text), std::string::npos) << answer->body;
    }
}

// A peer that stops half-way through a body gets its refusal when the server
// stops waiting, and the rest it sends later is never taken for a request
// (which, with the next request behind it, read as a request line far too long).
TEST_F(RequestIntakeTest, ABodyCutShortEndsItsConnection)
{
    RawConnection connection(cloud->port());
    ASSERT_TRUE(connection.connected());
    const std::string body = deletions(2000);
    ASSERT_TRUE(connection.send(uploadHead(partition, token, body.size()) + body.substr(0, body.size() / 2)));
    const std::string answer = connection.answer();
    EXPECT_EQ(statusOf(answer), 400) << answer;
    // The rest of the body and a next request after it: neither is answered.
    connection.send(body.substr(body.size() / 2) + uploadHead(partition, token, 2) + "{}");
    EXPECT_TRUE(connection.endedByServer());
}

} // namespace
