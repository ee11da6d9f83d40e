#include "SignInFakes.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include "platform/Console.h"
#include "platform/SystemLog.h"
#include "services/AppleAuthenticationService.h"
#include "services/GCorvane.h"
#include "services/GoogleAuthenticationService.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Installs fakes as the shared GCorvane and hosted client for one test.
class SignInServicesTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeOAuthClient::Script> oauth = std::make_shared<FakeOAuthClient::Script>();
    std::shared_ptr<FakeHostedAuth::Script> hosted = std::make_shared<FakeHostedAuth::Script>();
    platform::SystemLog::Capture log;

    void SetUp() override { install("123-abc.apps.googleusercontent.com"); }
    void TearDown() override
    {
        GCorvane::setShared(nullptr);
        cloud::HostedAuth::setAuth(nullptr);
    }

    void install(const QString& clientId)
    {
        GCorvane::setShared(std::make_unique<GCorvane>(
            std::make_unique<FakeOAuthClient>(oauth),
            std::make_unique<cloud::KeychainStore>(std::make_unique<FakeSecretStore>()),
            GCorvane::Settings{"https://id.example.com", clientId, "s3cr3tClientSecret000001"}));
        cloud::HostedAuth::setAuth(std::make_unique<FakeHostedAuth>(hosted));
    }

    struct Outcome
    {
        bool answered = false;
        bool success = false;
        std::optional<SignInFailure> failure;
    };

    // Signs in with Google; `browser` plays the part of the user in the browser.
    Outcome signIn(const std::function<void(FakeFlow&)>& browser)
    {
        Outcome outcome;
        GoogleAuthenticationService::shared().signInWithGoogle([&](bool success, std::optional<SignInFailure> failure) {
            outcome = Outcome{true, success, failure};
        });
        waitFor([&] { return outcome.answered || !oauth->flows.empty(); });
        if (!oauth->flows.empty()) {
            auto& flow = *oauth->flows.back();
            GCorvane::shared().resumeAuthorizationFlow(flow.acceptedRedirect());
            browser(flow);
        }
        EXPECT_TRUE(waitFor([&] { return outcome.answered; }));
        return outcome;
    }
};

} // namespace

TEST_F(SignInServicesTest, ASuccessfulGoogleSignInHandsBothTokensToTheHostedService)
{
    const auto outcome = signIn([](FakeFlow& flow) { flow.finish(googleState()); });
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.failure);
    ASSERT_EQ(hosted->googleSignIns.size(), 1u);
    EXPECT_EQ(hosted->googleSignIns[0].idToken, "google-id-token");
    EXPECT_EQ(hosted->googleSignIns[0].accessToken, "google-access-token");
}

// Every failure reaches the caller with the step that failed, the client's
// error and a reason in plain words.
TEST_F(SignInServicesTest, EachFailureRowReportsWhyInPlainWords)
{
    using Step = SignInFailure::Step;
    struct Row
    {
        const char* situation;
        std::function<void()> arrange;
        std::function<void(FakeFlow&)> browser;
        Step step;
        QString detail;
        QString reason;
        QStringList logged;
    };
    const std::vector<Row> rows = {
        {"configuration cannot be discovered", [&] { oauth->configuration.reset(); }, nullptr, Step::Discovery,
         "Could not connect to the server.",
         "Google's sign-in service could not be reached. Check the internet connection and try again.",
         {"Discovery error: Could not connect to the server."}},
        {"browser returns an error", nullptr,
         [](FakeFlow& flow) { flow.finish(nullptr, cloud::Error{cloud::ErrorDomain::oauthAuthorization, -2, "access_denied"}); },
         Step::Authorization, "access_denied", "Access was not granted in the browser.", {"Authorization error: access_denied"}},
        {"token endpoint fails", nullptr,
         [](FakeFlow& flow) {
             flow.finish(nullptr, cloud::Error{cloud::ErrorDomain::oauthGeneral, -6, "The token endpoint answered with the status 503."});
         },
         Step::Authorization, "The token endpoint answered with the status 503.",
         "Google's sign-in service did not complete the sign-in. Try again in a moment.",
         {"Authorization error: The token endpoint answered with the status 503."}},
        {"token endpoint unreachable", nullptr,
         [](FakeFlow& flow) { flow.finish(nullptr, cloud::Error{cloud::ErrorDomain::network, -5, "Connection refused"}); },
         Step::Authorization, "Connection refused",
         "Google's sign-in service could not be reached to finish the sign-in. Check the internet connection and try again.",
         {"Authorization error: Connection refused"}},
        {"browser authorization cancelled", nullptr, [](FakeFlow& flow) { flow.finish(nullptr); }, Step::Authorization, "",
         "The sign-in in the browser did not finish. Try again in a moment.", {}},
        {"no ID token", nullptr, [](FakeFlow& flow) { flow.finish(googleState(std::nullopt)); }, Step::MissingTokens, "",
         "Google's answer did not hold the sign-in tokens. Try again in a moment.", {}},
        {"no access token", nullptr, [](FakeFlow& flow) { flow.finish(googleState(QString("id"), std::nullopt)); },
         Step::MissingTokens, "", "Google's answer did not hold the sign-in tokens. Try again in a moment.", {}},
        {"hosted sign-in fails", [&] { hosted->signInError = "The supplied auth credential is malformed or has expired."; },
         [](FakeFlow& flow) { flow.finish(googleState()); }, Step::HostedSignIn,
         "The supplied auth credential is malformed or has expired.",
         "The account service did not accept the sign-in: The supplied auth credential is malformed or has expired.", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        *oauth = FakeOAuthClient::Script();
        *hosted = FakeHostedAuth::Script();
        log.clear();
        if (row.arrange)
            row.arrange();
        const auto outcome = signIn([&](FakeFlow& flow) {
            if (row.browser)
                row.browser(flow);
        });
        EXPECT_FALSE(outcome.success);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->step, row.step);
        EXPECT_EQ(outcome.failure->detail(), row.detail);
        EXPECT_EQ(outcome.failure->reason(), row.reason);
        EXPECT_EQ(log.lines(), row.logged);
        if (row.step != Step::HostedSignIn) {
            EXPECT_TRUE(hosted->googleSignIns.empty());
        }
    }
}

TEST_F(SignInServicesTest, EmptySettingsThrowToTheCaller)
{
    install("");
    bool answered = false;
    EXPECT_THROW(GoogleAuthenticationService::shared().signInWithGoogle([&](bool, auto) { answered = true; }), GCorvaneError);
    spin(50);
    EXPECT_FALSE(answered);
}

TEST_F(SignInServicesTest, AppleHandlerRefusesIncompleteCredentials)
{
    struct Case
    {
        const char* what;
        AppleAuthorization authorization;
        std::optional<QString> nonce;
    };
    const std::vector<Case> cases = {
        {"another kind of credential", AppleAuthorization{}, QString("nonce")},
        {"no request in progress", AppleAuthorization{AppleIDCredential{QByteArray("token")}}, std::nullopt},
        {"no identity token", AppleAuthorization{AppleIDCredential{std::nullopt}}, QString("nonce")},
        {"token not UTF-8", AppleAuthorization{AppleIDCredential{QByteArray("\xff\xfe\xfd")}}, QString("nonce")},
    };
    for (const auto& c : cases) {
        AppleAuthenticationService service;
        service.currentNonce = c.nonce;
        std::optional<std::pair<bool, std::optional<QString>>> answer;
        service.completion = [&](bool success, std::optional<QString> error) { answer = {success, error}; };
        service.didCompleteWithAuthorization(c.authorization);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_FALSE(answer->first) << c.what;
        EXPECT_EQ(answer->second, "Invalid credentials") << c.what;
    }
    EXPECT_TRUE(hosted->oauthSignIns.empty());
}

TEST_F(SignInServicesTest, AppleHandlerSignsInWithTheTokenAndRawNonce)
{
    AppleAuthenticationService service;
    service.currentNonce = "raw-nonce";
    std::optional<std::pair<bool, std::optional<QString>>> answer;
    service.completion = [&](bool success, std::optional<QString> error) { answer = {success, error}; };
    service.didCompleteWithAuthorization(AppleAuthorization{AppleIDCredential{QByteArray("apple.jwt.token")}});
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->first);
    ASSERT_EQ(hosted->oauthSignIns.size(), 1u);
    EXPECT_EQ(hosted->oauthSignIns[0].providerID, "apple.com");
    EXPECT_EQ(hosted->oauthSignIns[0].idToken, "apple.jwt.token");
    EXPECT_EQ(hosted->oauthSignIns[0].rawNonce, "raw-nonce");

    hosted->signInError = "refused";
    answer.reset();
    service.didCompleteWithAuthorization(AppleAuthorization{AppleIDCredential{QByteArray("apple.jwt.token")}});
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::make_pair(false, std::optional<QString>("refused")));

    platform::Console::Capture console;
    answer.reset();
    service.didCompleteWithError("The user canceled the request.");
    EXPECT_EQ(console.lines(), QStringList({"The user canceled the request."}));
    EXPECT_EQ(*answer, std::make_pair(false, std::optional<QString>("The user canceled the request.")));
}

TEST_F(SignInServicesTest, TheAppleAnchorIsTheActiveWindow)
{
    AppleAuthenticationService service;
    EXPECT_EQ(service.presentationAnchor(), nullptr);
    QWidget window;
    window.show();
    window.activateWindow();
    if (!waitFor([&] { return window.isActiveWindow(); }, 1000))
        GTEST_SKIP() << "this platform plugin does not activate windows";
    EXPECT_EQ(service.presentationAnchor(), &window);
}
