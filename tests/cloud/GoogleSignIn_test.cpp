#include "StandInSignIn.h"
#include "support/QtPrinters.h"

#include "cloud/RealtimeDatabaseClient.h"
#include "platform/Console.h"
#include "platform/SystemLog.h"
#include "services/GoogleAuthenticationService.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The result of one sign-in attempt. A default-constructed one means that no callback came, which
// answered keeps apart from a reported failure.
struct Outcome
{
    bool answered = false;
    bool success = false;
    std::optional<SignInFailure> failure;
};

// Blocks until the callback has come, for at most 20 seconds. On a timeout the expectation fails
// and the untouched Outcome goes back, so callers see neither success nor a failure reason.
Outcome signInWithGoogle()
{
    Outcome outcome;
    GoogleAuthenticationService::shared().signInWithGoogle([&](bool success, std::optional<SignInFailure> failure) {
        outcome = Outcome{true, success, failure};
    });
    EXPECT_TRUE(waitFor([&] { return outcome.answered; }, 20000));
    return outcome;
}

// Every Qt message of the process while alive (the clients must not leak
// secrets through warnings either).
class QtMessages
{
public:
    // Qt takes a plain function as message handler, so the lines are reached through a static
    // pointer, set before the handler goes in. That allows one instance at a time. Messages are
    // collected without being passed on to the previous handler.
    QtMessages() { s_lines = &m_lines; m_previous = qInstallMessageHandler(&record); }
    ~QtMessages()
    {
        // The old handler returns first, so that no new message is sent to record() once the
        // pointer is cleared.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (s_lines)
            s_lines->append(message);
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Replaces a parameter rather than adding a second one of the same name, since addQueryItem()
// alone would keep the old value beside the new.
void setItem(QUrlQuery& query, const QString& name, const QString& value)
{
    query.removeAllQueryItems(name);
    query.addQueryItem(name, value);
}

// Reads the keyring from a separate process, so it shows what was really stored and not what a
// client object still holds in memory. An item that does not exist gives an empty string, and so
// does a tool that fails to start; the tests use emptiness to see that an item is gone.
QString secretToolLookup(const QString& name)
{
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", platform::Bundle::identifier(), "user", name});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Empty when the client hands over no token. The error that comes with it is ignored, so callers
// must check the optional.
std::optional<QString> idToken()
{
    std::optional<QString> token;
    bool answered = false;
    cloud::HostedAuth::auth().getIDToken([&](auto t, auto) {
        token = t;
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return token;
}

} // namespace

// The whole road against the stand-in, with the real Secret Service
// (scripts/with-keyring), then a relaunch that finds the user again.
TEST(KeyringGoogleSignInTest, SignsInThroughTheBrowserAndComesBackAfterARelaunch)
{
    platform::Console::Capture console;
    platform::SystemLog::Capture log;
    QtMessages messages;
    StandInSignIn standIn(StandInSignIn::Keychain::SecretService,
                          {"--seed", QUILLMERE_SOURCE_DIR "/tools/devcloud/seed/leaderboard.json"});

    // The start-up listener, as the launch registers it.
    std::vector<std::optional<cloud::AuthUser>> reports;
    // The number of reports serves as the progress mark below: the first says that nobody is
    // signed in, the second carries the user who has just signed in.
    cloud::HostedAuth::auth().addStateDidChangeListener([&](const auto& user) { reports.push_back(user); });
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }, 10000));
    EXPECT_FALSE(reports[0]) << "nobody is remembered yet";

    const Outcome outcome = signInWithGoogle();
    ASSERT_TRUE(outcome.success) << (outcome.failure ? outcome.failure->reason().toStdString() : "");
    EXPECT_FALSE(outcome.failure);

    // The browser saw the authorize endpoint; the redirect came through a second start.
    ASSERT_EQ(standIn.opened.size(), 1);
    EXPECT_TRUE(standIn.opened[0].startsWith(standIn.cloud.baseUrl() + "/o/oauth2/v2/auth?"));
    ASSERT_EQ(standIn.redirects.size(), 1);
    EXPECT_TRUE(standIn.redirects[0].startsWith(standIn.oauthSettings.redirectUri() + "?code="));
    EXPECT_FALSE(GCorvane::shared().currentAuthorizationFlow());
    ASSERT_TRUE(GCorvane::shared().hasValidAuthorization());
    // A copy, because the relaunch below replaces the client objects; the tokens are needed
    // afterwards for the comparison and for the search for leaks.
    const cloud::TokenResponse google = *GCorvane::shared().authorization()->authState()->lastTokenResponse();

    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }, 10000));
    ASSERT_TRUE(reports[1]);
    const cloud::AuthUser user = *reports[1];
    EXPECT_FALSE(user.uid.isEmpty());
    EXPECT_EQ(user.email, "dev.user@example.com");
    EXPECT_EQ(user.displayName, "Dev User");
    EXPECT_EQ(user.photoURL, QUrl(standIn.cloud.baseUrl() + "/photos/dev-user.png"));
    const auto hostedToken = idToken();
    ASSERT_TRUE(hostedToken);

    // The keychain holds the Google authorization and the signed-in user.
    ASSERT_TRUE(waitFor([&] { return !secretToolLookup(GCorvane::keychainItemName()).isEmpty(); }, 10000));
    EXPECT_TRUE(secretToolLookup(GCorvane::keychainItemName()).contains(*google.refreshToken));
    const QString hostedItem = cloud::HostedAuthClient::keychainItemName(standIn.hostedSettings.projectId);
    ASSERT_TRUE(waitFor([&] { return !secretToolLookup(hostedItem).isEmpty(); }, 10000));
    const QString hostedRefreshToken =
        QJsonDocument::fromJson(secretToolLookup(hostedItem).toUtf8()).object().value("refreshToken").toString();
    EXPECT_FALSE(hostedRefreshToken.isEmpty());

    // The realtime database takes the user's writes and serves the leaderboard.
    cloud::RealtimeDatabaseClient database(standIn.databaseUrl);
    // The outer optional tells whether the callback has come, the inner one holds its error. After
    // a successful write, written has a value and *written is empty.
    std::optional<std::optional<QString>> written;
    database.reference().child("intervals").childByAutoId().setValue(QJsonObject{{"task", "Write"}, {"user_id", user.uid}},
                                                                       [&](auto error) { written = error; });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }, 10000));
    EXPECT_FALSE(*written) << written->value_or("").toStdString();
    EXPECT_TRUE(standIn.controlGet("rtdb?path=intervals").contains(user.uid.toUtf8()));
    std::optional<QJsonValue> daily;
    database.reference().child("leaderboard/daily").observeSingleEvent([&](const QJsonValue& value, auto) { daily = value; });
    ASSERT_TRUE(waitFor([&] { return daily.has_value(); }, 10000));
    // Either JSON container will do; a null, as for a path without data, fails here.
    EXPECT_TRUE(daily->isArray() || daily->isObject());

    // A relaunch: new client objects restore both from the keychain.
    standIn.launch();
    std::vector<std::optional<cloud::AuthUser>> relaunchReports;
    // Registered after launch(), so that it belongs to the new client object. The separate vector
    // keeps these reports apart from those of the first run.
    cloud::HostedAuth::auth().addStateDidChangeListener([&](const auto& u) { relaunchReports.push_back(u); });
    bool restored = false;
    GCorvane::shared().restoreAuthorization([&] { restored = true; });
    ASSERT_TRUE(waitFor([&] { return restored && !relaunchReports.empty(); }, 10000));
    ASSERT_TRUE(GCorvane::shared().hasValidAuthorization());
    EXPECT_EQ(GCorvane::shared().authorization()->authState()->lastTokenResponse()->idToken, google.idToken);
    ASSERT_EQ(relaunchReports.size(), 1u);
    ASSERT_TRUE(relaunchReports[0]);
    EXPECT_EQ(relaunchReports[0]->uid, user.uid);
    EXPECT_EQ(relaunchReports[0]->email, user.email);
    // Both sides are optionals and hostedToken is known to be set, so a missing token fails here
    // just as a different one does.
    EXPECT_EQ(idToken(), hostedToken);

    // Signing out forgets the hosted user, not the Google authorization.
    EXPECT_FALSE(cloud::HostedAuth::auth().signOut());
    // The hosted item must be gone before the Google item is looked up; otherwise the next check
    // could pass before the sign-out had taken effect.
    ASSERT_TRUE(waitFor([&] { return secretToolLookup(hostedItem).isEmpty(); }, 10000));
    EXPECT_FALSE(secretToolLookup(GCorvane::keychainItemName()).isEmpty());
    GCorvane::shared().resetAuthorization();
    ASSERT_TRUE(waitFor([&] { return secretToolLookup(GCorvane::keychainItemName()).isEmpty(); }, 10000));

    // Nothing printed or logged carries a secret of the sign-in.
    const QUrlQuery redirect(QUrl(standIn.redirects[0]));
    // The code is searched for both decoded and percent-encoded, because a line could carry it as
    // taken from the query or as it stood in the URL.
    const QStringList secrets = {redirect.queryItemValue("code", QUrl::FullyDecoded),
                                 redirect.queryItemValue("code", QUrl::FullyEncoded), standIn.redirects[0], *google.accessToken, *google.idToken, *google.refreshToken,
                                 *hostedToken, hostedRefreshToken, standIn.oauthSettings.clientSecret};
    // Gathered after the sign-out and the reset, so the lines of those steps are searched as well.
    QStringList output = console.lines() + log.lines() + messages.lines();
    for (const QString& secret : secrets) {
        // Every line contains the empty string, and a very short one could match by chance. The
        // minimum length stops the test here when a secret was not obtained, instead of reporting
        // false leaks.
        ASSERT_GE(secret.size(), 8);
        for (const QString& line : output)
            EXPECT_FALSE(line.contains(secret)) << "leaked in: " << line.toStdString();
    }
}

// The failure rows of the Google sign-in against the stand-in (the secrets stay in memory).
TEST(DevCloudSignInTest, EachFailureEndsAsTheSignInSheetExpects)
{
    StandInSignIn standIn(StandInSignIn::Keychain::InMemory);
    platform::SystemLog::Capture log;
    using Step = SignInFailure::Step;
    struct Row
    {
        const char* situation;
        std::function<void()> arrange;
        bool success;
        std::optional<SignInFailure> failure;
        // Compared as a whole list: an empty one demands that nothing was logged during the
        // attempt.
        QStringList logged;
        // Follows success unless a row says otherwise. The rows where only the hosted step fails
        // set it to true: Google's authorization was complete by then and stays valid although the
        // sign-in as a whole failed.
        bool googleAuthorized = success;
    };
    // Builds the expected failure. Only hosted failures carry a domain; the loop compares the step
    // and the detail() text, not the domain directly.
    const auto failed = [](Step step, const QString& detail) {
        const QString domain = step == Step::HostedSignIn ? QStringLiteral("HostedAuth") : QString();
        return std::optional(SignInFailure{step, cloud::Error{domain, 0, detail}});
    };
    // The order matters at the end: the checks after the loop look at the user whom the last row
    // signed in, so a new row belongs before it.
    const std::vector<Row> rows = {
        {"the issuer's configuration cannot be discovered",
         [&] { standIn.control("fail", {{"endpoint", "/.well-known/openid-configuration"}, {"status", 500}}); }, false,
         failed(Step::Discovery, "The discovery document could not be read: status 500."),
         {"Discovery error: The discovery document could not be read: status 500."}},
        {"the user refuses in the browser", [&] { standIn.browser = StandInSignIn::Browser::Deny; }, false,
         failed(Step::Authorization, "access_denied: End-User aborted interaction"),
         {"Authorization error: access_denied: End-User aborted interaction"}},
        // The provider's own refusals, redirected back by the stand-in.
        {"the provider refuses the response type",
         [&] { standIn.alterRequest = [](QUrlQuery& query) { setItem(query, "response_type", "token"); }; }, false,
         failed(Step::Authorization, "unsupported_response_type: Only the response type code is supported"),
         {"Authorization error: unsupported_response_type: Only the response type code is supported"}},
        {"the provider refuses a scope without openid",
         [&] { standIn.alterRequest = [](QUrlQuery& query) { setItem(query, "scope", "profile email"); }; }, false,
         failed(Step::Authorization, "invalid_scope: The scope must include openid"),
         {"Authorization error: invalid_scope: The scope must include openid"}},
        {"the provider refuses a plain challenge",
         [&] { standIn.alterRequest = [](QUrlQuery& query) { setItem(query, "code_challenge_method", "plain"); }; }, false,
         failed(Step::Authorization, "invalid_request: Invalid code_challenge_method: only S256 is supported"),
         {"Authorization error: invalid_request: Invalid code_challenge_method: only S256 is supported"}},
        {"the code exchange fails", [&] { standIn.control("fail", {{"endpoint", "/token"}, {"status", 503}}); }, false,
         failed(Step::Authorization, "temporarily_unavailable: Injected failure"),
         {"Authorization error: temporarily_unavailable: Injected failure"}},
        {"the hosted sign-in fails",
         [&] { standIn.control("fail", {{"endpoint", "/identitytoolkit/v1/accounts:signInWithIdp"}, {"status", 500}}); }, false,
         failed(Step::HostedSignIn, "The hosted authentication service refused the request (INTERNAL_ERROR)."), {}, true},
        {"the e-mail belongs to an account of another sign-in method",
         [&] { standIn.control("sign-in-refusal", {{"needConfirmation", true}}); }, false,
         failed(Step::HostedSignIn, "An account already exists with this email address under another sign-in method. "
                                    "Sign in with the method used before for this address."),
         {}, true},
        {"the hosted service refuses the credential in a success",
         [&] { standIn.control("sign-in-refusal", {{"errorMessage", "FEDERATED_USER_ID_ALREADY_LINKED"}}); }, false,
         failed(Step::HostedSignIn, "This credential is already associated with a different user account."), {}, true},
        {"a forged redirect arrives first", [&] { standIn.browser = StandInSignIn::Browser::ForgeFirst; }, true, std::nullopt,
         {"Couldn't resume authorization flow!"}},
        {"the user has no e-mail address",
         [&] { standIn.control("next-user", {{"sub", "200000000000000000002"}, {"email", QJsonValue()}, {"name", "No Mail"}}); }, true,
         std::nullopt, {}},
    };
    for (const Row& row : rows) {
        // Each row starts from a clean state: injected failures are withdrawn, the browser
        // consents, the request goes out unaltered and the clients are new, so a user signed in by
        // an earlier row does not count for this one.
        standIn.control("reset");
        standIn.browser = StandInSignIn::Browser::Consent;
        standIn.alterRequest = nullptr;
        standIn.launch();
        // Cleared after launch(), so that lines logged while starting do not count as the row's
        // own.
        log.clear();
        // Has to follow the reset, which would otherwise undo the situation just arranged.
        row.arrange();
        const Outcome outcome = signInWithGoogle();
        EXPECT_EQ(outcome.success, row.success) << row.situation;
        EXPECT_EQ(outcome.failure.has_value(), row.failure.has_value()) << row.situation;
        // A mismatch has already been reported above; the condition only keeps an empty optional
        // from being dereferenced.
        if (outcome.failure && row.failure) {
            EXPECT_EQ(outcome.failure->step, row.failure->step) << row.situation;
            EXPECT_EQ(outcome.failure->detail(), row.failure->detail()) << row.situation;
            EXPECT_FALSE(outcome.failure->reason().isEmpty()) << row.situation;
        }
        EXPECT_EQ(log.lines(), row.logged) << row.situation;
        EXPECT_EQ(GCorvane::shared().hasValidAuthorization(), row.googleAuthorized) << row.situation;
        EXPECT_EQ(cloud::HostedAuth::auth().currentUser().has_value(), row.success) << row.situation;
    }
    // An assertion, since the two lines below dereference the user. This one has a display name
    // but no e-mail, which must come through as an absent value and not as an empty string.
    ASSERT_TRUE(cloud::HostedAuth::auth().currentUser());
    EXPECT_FALSE(cloud::HostedAuth::auth().currentUser()->email) << "the last row's user has no e-mail";
    EXPECT_EQ(cloud::HostedAuth::auth().currentUser()->displayName, "No Mail");
}
