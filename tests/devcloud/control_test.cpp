#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace devcloudtest;

namespace {

class ControlTest : public DevCloudSuite
{
protected:
    httplib::Result fail(const nlohmann::json& rule) { return postJson(http, "/__control/fail", rule); }
};

TEST_F(ControlTest, EndpointFailsTheGivenNumberOfTimesInItsOwnErrorFormat)
{
    ASSERT_EQ(fail({{"endpoint", "/token"}, {"status", 500}, {"times", 2}})->status, 200);
    const std::string code = authorize(http, authorizeParams()).query.at("code");
    for (int i = 0; i < 2; ++i) {
        const auto failed = exchangeCode(http, code);
        EXPECT_EQ(failed->status, 500);
        EXPECT_EQ(json(failed)["error"], "server_error");
    }
    // The failures answered before the code was looked at: it still works.
    EXPECT_EQ(exchangeCode(http, code)->status, 200);

    fail({{"endpoint", "/identitytoolkit/v1/accounts:signInWithIdp"}, {"status", 503}});
    const auto auth = signInWithIdp(http, "x");
    EXPECT_EQ(auth->status, 503);
    EXPECT_EQ(json(auth)["error"]["code"], 503);
}

TEST_F(ControlTest, RuleCoversEverythingBelowItsPath)
{
    fail({{"endpoint", "/rtdb"}, {"status", 503}, {"times", 0}});
    EXPECT_EQ(http.Get("/rtdb/leaderboard/daily.json")->status, 503);
    EXPECT_EQ(http.Get("/rtdb/leaderboard/weekly.json")->status, 503);
    EXPECT_TRUE(json(http.Get("/rtdb/leaderboard/weekly.json"))["error"].is_string());
    // A path that merely starts with the same letters is not below it.
    EXPECT_EQ(http.Get("/privacy_policy.html")->status, 200);
}

TEST_F(ControlTest, DelayOnlyAnswersLateButNormally)
{
    fail({{"endpoint", "/.well-known/openid-configuration"}, {"status", 0}, {"delayMs", 400}});
    const auto start = std::chrono::steady_clock::now();
    const auto result = http.Get("/.well-known/openid-configuration");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result->status, 200);
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    EXPECT_EQ(http.Get("/.well-known/openid-configuration")->status, 200);
}

TEST_F(ControlTest, ResetClearsFailuresAndTheChosenUser)
{
    fail({{"endpoint", "/appcast.xml"}, {"status", 404}, {"times", 0}});
    postJson(http, "/__control/next-user", {{"sub", "900"}, {"email", nullptr}});
    EXPECT_EQ(http.Get("/appcast.xml")->status, 404);
    EXPECT_EQ(http.Get("/appcast.xml")->status, 404);

    ASSERT_EQ(http.Post("/__control/reset")->status, 200);
    EXPECT_EQ(http.Get("/appcast.xml")->status, 200);
    EXPECT_EQ(decodeJwt(googleTokens(http)["id_token"])->claims["sub"], "100000000000000000001");
}

TEST_F(ControlTest, RefusesMalformedControlCalls)
{
    const std::vector<std::pair<std::string, nlohmann::json>> rows{
        {"/__control/fail", {{"status", 500}}},
        {"/__control/fail", {{"endpoint", "token"}}},
        {"/__control/fail", {{"endpoint", "/token"}, {"status", 42}}},
        {"/__control/fail", {{"endpoint", "/token"}, {"delayMs", -1}}},
        {"/__control/fail", {{"endpoint", "/token"}, {"status", 0}}},
        {"/__control/next-user", {{"email", "x@example.com"}}},
        {"/__control/next-user", {{"sub", "1"}, {"email", 5}}},
        {"/__control/sign-in-refusal", nlohmann::json::object()},
        {"/__control/sign-in-refusal", {{"needConfirmation", true}, {"errorMessage", "EMAIL_EXISTS"}}},
        {"/__control/sign-in-refusal", {{"needConfirmation", "yes"}}},
        {"/__control/sign-in-refusal", {{"errorMessage", ""}}},
        {"/__control/sign-in-refusal", {{"errorMessage", "EMAIL_EXISTS"}, {"times", -1}}},
    };
    for (const auto& [path, body] : rows) {
        SCOPED_TRACE(body.dump());
        EXPECT_EQ(postJson(http, path, body)->status, 400);
    }
    EXPECT_EQ(http.Post("/__control/fail", "not json", "application/json")->status, 400);
}

} // namespace
