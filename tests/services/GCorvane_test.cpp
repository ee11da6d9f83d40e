/*
 * Runs the Google authorization service on a scripted OAuth client and a fake secret store, and
 * checks what it keeps, saves, logs and answers. The fixture shares the script and the keychain
 * contents with the fakes, so a test can change the answers and read the effects after the service
 * has taken the fakes over. An authorization goes from discovery to a flow in the script, which
 * the test resumes or finishes by hand. Answers come through the event loop, so results are waited
 * for, and a short spin gives unwanted writes time to show.
 */
#include "SignInFakes.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include "platform/Bundle.h"
#include "platform/SystemLog.h"
#include "services/GCorvane.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const GCorvane::Settings kSettings{"https://id.example.com", "123-abc.apps.googleusercontent.com", "s3cr3tClientSecret000001"};

// Services made in one test share the same keychain contents, so a second one finds what the first
// has saved, as after a relaunch.
class GCorvaneTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeOAuthClient::Script> oauth = std::make_shared<FakeOAuthClient::Script>();
    std::shared_ptr<FakeSecretStore::Contents> keychain = std::make_shared<FakeSecretStore::Contents>();
    platform::SystemLog::Capture log;

    // The service owns the fakes, but they only point to the fixture's script and contents, which
    // outlive it.
    std::unique_ptr<GCorvane> make(GCorvane::Settings settings = kSettings)
    {
        return std::make_unique<GCorvane>(std::make_unique<FakeOAuthClient>(oauth),
                                          std::make_unique<cloud::KeychainStore>(std::make_unique<FakeSecretStore>(keychain)),
                                          std::move(settings));
    }

    // Starts an authorization and waits until its request is in the browser.
    std::shared_ptr<FakeFlow> start(GCorvane& corvane, std::optional<bool>* result)
    {
        // Earlier flows stay in the list, so a second start has to wait for the list to grow, not
        // just for it to hold something.
        const auto before = oauth->flows.size();
        // The answer is written through the pointer, so the caller's optional must live until the
        // flow has ended.
        corvane.startAuthorization([result](bool success, const auto&) { *result = success; });
        EXPECT_TRUE(waitFor([&] { return oauth->flows.size() > before; }));
        return oauth->flows.empty() ? nullptr : oauth->flows.back();
    }

    bool itemSaved() const { return keychain->items.contains(GCorvane::keychainItemName()); }
};

} // namespace

TEST_F(GCorvaneTest, NamesItsKeychainItemAfterTheBundleAndDerivesTheRedirect)
{
    EXPECT_EQ(GCorvane::keychainItemName(), "com.quillmere.appGoogleAuthorization");
    // The redirect is the client id with its dotted parts reversed:
    // 123-abc.apps.googleusercontent.com becomes com.googleusercontent.apps.123-abc, followed by
    // the path.
    EXPECT_EQ(kSettings.redirectUri(), "com.googleusercontent.apps.123-abc:/oauthredirect");
    EXPECT_TRUE(GCorvane::Settings{}.redirectUri().isEmpty());
}

TEST_F(GCorvaneTest, AppendsEachScopeOnce)
{
    auto corvane = make();
    // These two scopes are there without being asked for.
    EXPECT_EQ(corvane->scopes(), QStringList({"openid", "profile"}));
    corvane->appendScope("email");
    corvane->appendScope("email");
    EXPECT_EQ(corvane->scopes(), QStringList({"openid", "profile", "email"}));
}

TEST_F(GCorvaneTest, EmptySettingsThrowBeforeAnythingIsAsked)
{
    // Only the client id is empty, but the redirect is derived from it and so is empty too, which
    // is why the message below names RedirectUri.
    auto corvane = make(GCorvane::Settings{"https://id.example.com", "", "secret"});
    try {
        corvane->startAuthorization();
        // Reached only when the call returns normally. The error must come as an exception from
        // the call itself, not through the callback.
        FAIL() << "no error thrown";
    } catch (const GCorvaneError& error) {
        EXPECT_EQ(error.errorCase(), GCorvaneError::Case::plistValueEmpty);
        EXPECT_EQ(error.message(), "The value for RedirectUri seems to be wrong, did you forget to set it up?");
        // The type has no description of its own: the generic text, not the message.
        EXPECT_EQ(error.localizedDescription(), "The operation couldn\u2019t be completed. (Quillmere.GCorvaneError error 0.)");
    }
    // The fake notes the issuer as soon as discovery is asked for, so an empty list shows that the
    // check came first.
    EXPECT_TRUE(oauth->issuersAsked.empty());
}

TEST_F(GCorvaneTest, ACompletedAuthorizationIsKeptAndSavedOnce)
{
    auto corvane = make();
    corvane->appendScope("email");
    std::optional<bool> result;
    auto flow = start(*corvane, &result);
    ASSERT_TRUE(flow);
    EXPECT_EQ(oauth->issuersAsked, std::vector<QUrl>{QUrl("https://id.example.com")});
    EXPECT_EQ(flow->request.clientId, kSettings.clientId);
    EXPECT_EQ(flow->request.clientSecret, kSettings.clientSecret);
    EXPECT_EQ(flow->request.scopes, QStringList({"openid", "profile", "email"}));
    EXPECT_EQ(flow->request.redirectUrl, QUrl("com.googleusercontent.apps.123-abc:/oauthredirect"));
    EXPECT_EQ(flow->request.responseType, "code");
    EXPECT_TRUE(flow->request.additionalParameters.isEmpty());
    EXPECT_EQ(corvane->currentAuthorizationFlow(), flow);

    std::optional<bool> resumed;
    // The callback has run by the time the call returns, so its value is read below without a
    // wait.
    EXPECT_TRUE(corvane->resumeAuthorizationFlow(flow->acceptedRedirect(), [&](bool taken) { resumed = taken; }));
    EXPECT_EQ(resumed, true);
    // Taking the redirect drops the flow before any result is there. The test's own pointer keeps
    // it alive to be finished below.
    EXPECT_FALSE(corvane->currentAuthorizationFlow());

    const auto state = googleState();
    flow->finish(state);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(corvane->hasValidAuthorization());
    EXPECT_EQ(corvane->authorization()->authState(), state);
    // The service makes itself both delegates of the state, which is how later token renewals and
    // errors reach it.
    EXPECT_EQ(state->errorDelegate(), corvane.get());
    EXPECT_EQ(state->stateChangeDelegate(), corvane.get());
    ASSERT_TRUE(waitFor([&] { return itemSaved(); }));
    EXPECT_EQ(keychain->writes, 1);

    // The same authorization again writes nothing.
    corvane->setAuthorization(corvane->authorization());
    // Nothing announces that a write did not happen, so the event loop gets 50 ms in which one
    // would show.
    spin(50);
    EXPECT_EQ(keychain->writes, 1);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(GCorvaneTest, AnAuthorizationThatCannotAuthorizeRemovesTheItemAndNothingLeavesIt)
{
    auto corvane = make();
    corvane->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(googleState()));
    ASSERT_TRUE(waitFor([&] { return itemSaved(); }));

    auto revoked = googleState();
    // The error is put in before the service holds this state, so the removal below comes from
    // setAuthorization and not from the error delegate.
    revoked->updateWithAuthorizationError(cloud::Error{cloud::ErrorDomain::oauthToken, -10, "invalid_grant"});
    corvane->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(revoked));
    EXPECT_FALSE(corvane->hasValidAuthorization());
    ASSERT_TRUE(waitFor([&] { return !itemSaved(); }));

    corvane->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(googleState()));
    ASSERT_TRUE(waitFor([&] { return itemSaved(); }));
    // Counted after the item is back, so that an item removed and written again cannot pass for
    // one left alone.
    const int removes = keychain->removes;
    // Null clears only what the service holds. The item goes when an authorization is set that can
    // no longer authorize, as above.
    corvane->setAuthorization(nullptr);
    spin(50);
    EXPECT_TRUE(itemSaved());
    EXPECT_EQ(keychain->removes, removes);
    EXPECT_FALSE(corvane->hasValidAuthorization());
}

TEST_F(GCorvaneTest, FailuresClearTheAuthorizationAndAnswerFalse)
{
    auto corvane = make();

    // The provider's configuration cannot be discovered.
    corvane->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(googleState()));
    // With no configuration the fake answers discovery with its network error, whose text is
    // expected in the log.
    oauth->configuration.reset();
    std::optional<bool> result;
    // start() is of no use here: it waits for a flow, and a failed discovery presents none.
    corvane->startAuthorization([&](bool success, const auto&) { result = success; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // The authorization set before the attempt is gone as well, although nothing was wrong with
    // it.
    EXPECT_FALSE(corvane->authorization());
    EXPECT_TRUE(oauth->flows.empty());
    EXPECT_TRUE(log.contains("Discovery error: Could not connect to the server."));

    // The browser authorization fails with an error, then is cancelled without one.
    oauth->configuration = FakeOAuthClient::Script().configuration;
    log.clear();
    result.reset();
    auto flow = start(*corvane, &result);
    // The fake flow can be finished without a redirect having been resumed.
    flow->finish(nullptr, cloud::Error{cloud::ErrorDomain::oauthAuthorization, -2, "access_denied: The user said no"});
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(log.lines(), QStringList({"Authorization error: access_denied: The user said no"}));

    log.clear();
    result.reset();
    flow = start(*corvane, &result);
    // Neither a state nor an error is how a cancelled authorization ends: the answer is false, and
    // the log stays empty.
    flow->finish(nullptr);
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(GCorvaneTest, RedirectsAreTakenOnlyByTheFlowInProgress)
{
    auto corvane = make();
    std::optional<bool> answered;
    // No flow is in progress, yet the callback is still answered, with false.
    EXPECT_FALSE(corvane->resumeAuthorizationFlow(QUrl("com.googleusercontent.apps.123-abc:/oauthredirect?code=c&state=s"),
                                                  [&](bool taken) { answered = taken; }));
    EXPECT_EQ(answered, false);
    EXPECT_TRUE(log.lines().isEmpty()) << "no flow in progress: nothing is logged";

    std::optional<bool> result;
    auto flow = start(*corvane, &result);
    // The fake flow compares the state parameter with that of its request, so "forged" is refused.
    // The callback may be left out.
    EXPECT_FALSE(corvane->resumeAuthorizationFlow(QUrl("com.googleusercontent.apps.123-abc:/oauthredirect?code=c&state=forged")));
    EXPECT_EQ(log.lines(), QStringList({"Couldn't resume authorization flow!"}));
    EXPECT_EQ(corvane->currentAuthorizationFlow(), flow) << "a refused redirect keeps the flow";
    EXPECT_TRUE(corvane->resumeAuthorizationFlow(flow->acceptedRedirect()));
    EXPECT_FALSE(log.lines().join('\n').contains(flow->request.state)) << "the redirect URL is never logged";
}

TEST_F(GCorvaneTest, ASecondAuthorizationReplacesTheFlowInProgress)
{
    auto corvane = make();
    std::optional<bool> first;
    std::optional<bool> second;
    auto firstFlow = start(*corvane, &first);
    auto secondFlow = start(*corvane, &second);
    EXPECT_EQ(corvane->currentAuthorizationFlow(), secondFlow);
    // The replaced flow is cancelled by the service. The test can still look at it because it
    // shares ownership.
    EXPECT_TRUE(firstFlow->cancelled);
    EXPECT_NE(firstFlow->request.state, secondFlow->request.state);
    // The redirect carries the first request's state, which does not match the flow now in
    // progress.
    EXPECT_FALSE(corvane->resumeAuthorizationFlow(firstFlow->acceptedRedirect()));
    EXPECT_TRUE(corvane->resumeAuthorizationFlow(secondFlow->acceptedRedirect()));
}

TEST_F(GCorvaneTest, AuthStateChangesAreSavedAndErrorsClearTheAuthorization)
{
    auto corvane = make();
    int changes = 0;
    std::vector<QString> errors;
    corvane->stateChangeCallback = [&](cloud::AuthState&) { ++changes; };
    corvane->errorCallback = [&](cloud::AuthState&, const cloud::Error& error) { errors.push_back(error.description); };

    // Without a stored authorization the delegates do nothing.
    auto loose = googleState();
    // The delegate methods are called directly here, on a service that holds no authorization.
    corvane->handleAuthStateChange(*loose);
    corvane->handleAuthStateError(*loose, cloud::Error{});
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(errors.empty());

    const auto state = googleState();
    corvane->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(state));
    ASSERT_TRUE(waitFor([&] { return keychain->writes == 1; }));
    // Holding the old object keeps its address from being used again, so the comparison below can
    // tell old from new.
    const auto before = corvane->authorization();
    cloud::TokenResponse renewed = *state->lastTokenResponse();
    renewed.accessToken = "renewed-access-token";
    // The update reaches the service through the state's change delegate before it returns, so the
    // counter is read without a wait.
    state->updateWithTokenResponse(renewed, std::nullopt);
    EXPECT_EQ(changes, 1);
    // Setting the same object again writes nothing, so the renewed tokens are wrapped in a new
    // one, and that is saved as the second write.
    EXPECT_NE(corvane->authorization(), before);
    ASSERT_TRUE(waitFor([&] { return keychain->writes == 2; }));
    EXPECT_TRUE(keychain->items.value(GCorvane::keychainItemName()).contains("renewed-access-token"));

    std::optional<bool> result;
    // Puts a flow in progress, so that the error has both an authorization and a flow to clear.
    start(*corvane, &result);
    corvane->handleAuthStateError(*state, cloud::Error{cloud::ErrorDomain::oauthToken, -10, "invalid_grant"});
    EXPECT_FALSE(corvane->authorization());
    EXPECT_FALSE(corvane->currentAuthorizationFlow());
    EXPECT_EQ(errors, std::vector<QString>{"invalid_grant"});
    spin(50);
    EXPECT_TRUE(itemSaved()) << "an auth-state error leaves the keychain item";
}

TEST_F(GCorvaneTest, RestoresTheSavedAuthorizationUnlessANewerOneWasSet)
{
    {
        auto first = make();
        first->setAuthorization(std::make_shared<cloud::KeychainAuthorization>(googleState()));
        // Waited for inside the block, so the item is written before the first service is
        // destroyed.
        ASSERT_TRUE(waitFor([&] { return itemSaved(); }));
    }
    auto relaunched = make();
    bool done = false;
    relaunched->restoreAuthorization([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(relaunched->hasValidAuthorization());
    EXPECT_EQ(relaunched->authorization()->authState()->lastTokenResponse()->idToken, "google-id-token");

    auto racing = make();
    done = false;
    racing->restoreAuthorization([&] { done = true; });
    // Set straight after the restore was asked for, with no turn of the event loop between. The
    // saved authorization must not replace it when the read is done.
    const auto newer = std::make_shared<cloud::KeychainAuthorization>(googleState("newer-id-token"));
    racing->setAuthorization(newer);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(racing->authorization(), newer);

    // With nothing saved the completion is still called, and the authorization stays null.
    keychain->items.clear();
    auto empty = make();
    done = false;
    empty->restoreAuthorization([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(empty->authorization());
}

TEST_F(GCorvaneTest, TheDesktopFileRegistersTheRedirectScheme)
{
    QFile desktop(platform::Bundle::resourcePath("quillmere.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    // Uses the installed settings, not the test's. The scheme is what stands before the colon in
    // the redirect.
    const QString scheme = QUrl(GCorvane::Settings::fromInstallation().redirectUri()).scheme();
    // An empty scheme would leave nothing to look for but the bare handler prefix.
    ASSERT_FALSE(scheme.isEmpty());
    // The closing semicolon makes the whole scheme match, not just the start of a longer one. The
    // scheme must also be the first entry of the MimeType line.
    EXPECT_TRUE(QString::fromUtf8(desktop.readAll()).contains("MimeType=x-scheme-handler/" + scheme + ";"));
}
