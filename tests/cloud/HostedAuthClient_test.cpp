/*
 * Exercises sign-in, token refresh, restoring and sign-out of the hosted authentication client
 * against a local fake HTTP server and an in-memory secret store. A test scripts the server's
 * routes, builds a client through the fixture, and drives it with helpers that run the event loop
 * until a callback has answered. The server, the client and the callbacks work on that loop, so
 * routes and listeners can read and write the test's local variables by reference. What persists
 * between two clients lives in the shared store contents, which is how a relaunch is played.
 * Routes must be set before the call that needs them, and a client must have finished restoring
 * before its state is judged.
 */
#include "FakeHttpServer.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include "cloud/HostedAuthClient.h"
#include "platform/Console.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace cloud;
using testsupport::FakeHttpServer;
using testsupport::FakeSecretStore;
using testsupport::waitFor;

namespace {

// The name of the keychain item that holds the user. A second client finds the user of the first
// one because both are given this same name.
const QString kItem = "test.HostedAuthUser";

// Builds the service's answer to a successful sign-in. The tokens are derived from the uid, so
// "u-1" gives "hosted-id-token-u-1" and "hosted-refresh-u-1", and a test can tell whose token it
// got back. The lifetime is sent as a string of digits, not as a JSON number. The default of 3600
// seconds outlasts a test, while the 60 passed by the refresh test makes the token count as
// expiring from the start.
std::string signInAnswer(const QString& uid, int expiresIn = 3600)
{
    return QJsonDocument(QJsonObject{
                             {"kind", "identitytoolkit#VerifyAssertionResponse"},
                             {"localId", uid},
                             {"email", "ada@example.com"},
                             {"displayName", "Ada"},
                             {"photoUrl", "https://photos.example.com/ada.png"},
                             {"idToken", "hosted-id-token-" + uid},
                             {"refreshToken", "hosted-refresh-" + uid},
                             {"expiresIn", QString::number(expiresIn)},
                         })
        .toJson()
        .toStdString();
}

// Parses the answer again and inserts the members one by one. A key that is already there gets the
// new value, so this can alter an answer as well as extend it.
std::string withMembers(const std::string& answer, const QJsonObject& members)
{
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
    for (auto it = members.begin(); it != members.end(); ++it)
        json.insert(it.key(), it.value());
    return QJsonDocument(json).toJson().toStdString();
}

// Builds an error answer by joining strings, with the message in both places where it occurs.
// Nothing is escaped, so a message must not contain quotes or backslashes, or the body is no
// longer JSON.
std::string serviceError(const char* message)
{
    return std::string(R"({"error":{"code":400,"message":")") + message + R"(","errors":[{"message":")" + message
        + R"(","domain":"global","reason":"invalid"}]}})";
}

class HostedAuthClientTest : public ::testing::Test
{
protected:
    FakeHttpServer server;
    // Shared with each store made from it, so the items outlive a client and can be inspected,
    // changed or handed to the next client.
    std::shared_ptr<FakeSecretStore::Contents> keychain = std::make_shared<FakeSecretStore::Contents>();

    // Returns a client whose keychain lookup is over, so the tests start from a settled user. An
    // empty host means the fake server. The check inside is an EXPECT because the ASSERT macros
    // return without a value and do not compile in a function that returns one.
    std::unique_ptr<HostedAuthClient> makeClient(const QString& authHost = {})
    {
        HostedAuthSettings settings{"test-api-key", QUrl(authHost.isEmpty() ? server.base() + "/auth" : authHost),
                                    QUrl(server.base() + "/securetoken"), "demo"};
        auto client = std::make_unique<HostedAuthClient>(settings, std::make_unique<FakeSecretStore>(keychain), kItem);
        EXPECT_TRUE(waitFor([&] { return client->hasRestoredUser(); }));
        return client;
    }

    // Turns the callback into a return value: no value means success, so the tests write
    // ASSERT_FALSE(signIn(...)) for a sign-in that must work, and a value is the message for the
    // user.
    std::optional<QString> signIn(HostedAuth& client, const GoogleCredential& credential = {"google-id", "google-access"})
    {
        bool answered = false;
        std::optional<QString> error;
        client.signIn(credential, [&](std::optional<QString> e) {
            error = e;
            answered = true;
        });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return error;
    }

    // Answers the pair of token and error as the callback got them. The tests expect one of the
    // two to be set.
    std::pair<std::optional<QString>, std::optional<QString>> idToken(HostedAuth& client)
    {
        bool answered = false;
        std::pair<std::optional<QString>, std::optional<QString>> result;
        client.getIDToken([&](auto token, auto error) {
            result = {token, error};
            answered = true;
        });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return result;
    }
};

} // namespace

TEST_F(HostedAuthClientTest, SignsInWithTheGoogleTokensAndRemembersTheUserInTheKeychain)
{
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [](const auto&) { return FakeHttpServer::Reply{200, signInAnswer("u-1")}; });
    auto client = makeClient();
    std::vector<std::optional<AuthUser>> reports;
    client->addStateDidChangeListener([&](const auto& user) { reports.push_back(user); });
    // The first report does not come during the registration. It has to be in before the sign-in
    // starts, or the indexes below would not match: reports[0] is the state before, reports[1] the
    // signed-in user.
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_FALSE(reports[0]) << "the first call reports nobody";

    ASSERT_FALSE(signIn(*client));
    // There is no wait here: the listeners must have been told by the time the sign-in has
    // answered its caller.
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_TRUE(reports[1]);
    const AuthUser user = *client->currentUser();
    EXPECT_EQ(user.uid, "u-1");
    EXPECT_EQ(user.email, "ada@example.com");
    EXPECT_EQ(user.displayName, "Ada");
    EXPECT_EQ(user.photoURL, QUrl("https://photos.example.com/ada.png"));

    const auto requests = server.requestsTo("/auth/v1/accounts:signInWithIdp");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(FakeHttpServer::value(requests[0], "key"), "test-api-key");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    // The credential is a form-encoded string inside the JSON body, so it is compared as one text,
    // including the order of its items.
    EXPECT_EQ(body.value("postBody").toString(), "id_token=google-id&access_token=google-access&providerId=google.com");
    EXPECT_TRUE(body.value("returnSecureToken").toBool());
    EXPECT_FALSE(body.value("requestUri").toString().isEmpty());

    // The item may be written after the sign-in has answered. The wait also makes sure that the
    // relaunched client below has something to find.
    ASSERT_TRUE(waitFor([&] { return keychain->items.contains(kItem); }));
    const QJsonObject saved = QJsonDocument::fromJson(keychain->items.value(kItem)).object();
    EXPECT_EQ(saved.value("uid").toString(), "u-1");
    EXPECT_EQ(saved.value("refreshToken").toString(), "hosted-refresh-u-1");

    // The next launch finds the user again; a listener registered before the
    // keychain answered is called exactly once, with the user.
    auto relaunched = std::make_unique<HostedAuthClient>(
        HostedAuthSettings{"test-api-key", QUrl(server.base() + "/auth"), QUrl(server.base() + "/securetoken"), "demo"},
        std::make_unique<FakeSecretStore>(keychain), kItem);
    // Built without makeClient, which would wait until the user is restored. Here the client must
    // be seen before that, when it does not know the user yet.
    EXPECT_FALSE(relaunched->currentUser());
    std::vector<std::optional<AuthUser>> relaunchReports;
    relaunched->addStateDidChangeListener([&](const auto& u) { relaunchReports.push_back(u); });
    ASSERT_TRUE(waitFor([&] { return !relaunchReports.empty(); }));
    // Keeps events running after the first report so that a second one, such as a "nobody"
    // followed by the user, would have time to show up.
    testsupport::spin(50);
    ASSERT_EQ(relaunchReports.size(), 1u);
    ASSERT_TRUE(relaunchReports[0]);
    EXPECT_EQ(relaunchReports[0]->uid, "u-1");
    EXPECT_EQ(relaunchReports[0]->email, "ada@example.com");
    // This client never signed in, so the ID token must have come back with the keychain item.
    EXPECT_EQ(idToken(*relaunched).first, "hosted-id-token-u-1") << "a token still valid is handed out as it is";
}

// Sends one sign-in per case through the same client, so a failure that left something behind
// would also show in the cases after it.
TEST_F(HostedAuthClientTest, AFailedSignInAnswersAReadableErrorAndChangesNothing)
{
    struct Case
    {
        // Names the case in the failure output and has no part in the check itself.
        const char* what;
        int status;
        std::string body;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"refused credential", 400, serviceError("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token audience mismatch"),
         "The supplied auth credential is malformed or has expired."},
        {"disabled user", 400, serviceError("USER_DISABLED"), "The user account has been disabled by an administrator."},
        {"bad key", 400, serviceError("API key not valid. Please pass a valid API key."), "An invalid API Key was supplied in the request."},
        {"unknown code", 400, serviceError("SOMETHING_NEW"), "The hosted authentication service refused the request (SOMETHING_NEW)."},
        {"not JSON", 502, "<html>Bad gateway</html>", "The hosted authentication service answered with the status 502."},
        {"answer without tokens", 200, R"({"localId":"u-1"})", "The hosted authentication service sent an answer that could not be read."},
        // Refusals in a 200 answer (with returnIdpCredential), even beside tokens.
        {"account of another method", 200, withMembers(signInAnswer("u-1"), {{"needConfirmation", true}}),
         "An account already exists with this email address under another sign-in method. Sign in with the method used before for this address."},
        {"credential linked elsewhere", 200, R"({"federatedId":"https://accounts.google.com/1","errorMessage":"FEDERATED_USER_ID_ALREADY_LINKED"})",
         "This credential is already associated with a different user account."},
        {"other refusal in a 200", 200, R"({"errorMessage":"NEW_REFUSAL : for ada@example.com"})",
         "The hosted authentication service refused the request (NEW_REFUSAL)."},
    };
    // Declared outside the loop because the route holds a reference to it. The loop counts with
    // this very variable, so the server answers with the case being tried.
    std::size_t current = 0;
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [&](const auto&) {
        return FakeHttpServer::Reply{cases[current].status, cases[current].body};
    });
    auto client = makeClient();
    int reports = 0;
    client->addStateDidChangeListener([&](const auto&) { ++reports; });
    ASSERT_TRUE(waitFor([&] { return reports == 1; }));
    for (current = 0; current < cases.size(); ++current) {
        const auto error = signIn(*client);
        ASSERT_TRUE(error) << cases[current].what;
        EXPECT_EQ(*error, cases[current].expected) << cases[current].what;
    }
    EXPECT_FALSE(client->currentUser());
    // Still the one report from the registration: a failed sign-in must neither tell the listeners
    // nor write to the keychain.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(keychain->writes, 0);
}

TEST_F(HostedAuthClientTest, UnreachableOrInsecureServiceAnswersAnError)
{
    // Nothing is expected to listen on port 1, so the connection is refused at once and no timeout
    // has to pass.
    auto unreachable = makeClient("http://127.0.0.1:1/auth");
    EXPECT_EQ(signIn(*unreachable), "Network error (such as timeout, interrupted connection or unreachable host) has occurred.");

    // Plain http to a host that is not this machine. The error must come from the check of the
    // address, before a connection is tried.
    auto insecure = makeClient("http://auth.example.com");
    const auto error = signIn(*insecure);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains("only https")) << error->toStdString();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HostedAuthClientTest, RefreshesAnExpiringIdTokenOnceForAllWhoAsk)
{
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [](const auto&) { return FakeHttpServer::Reply{200, signInAnswer("u-1", 60)}; });
    // The route reads this text and the status below when a request arrives, so assigning to them
    // later in the test changes the answers without a new route.
    std::string refreshAnswer = R"({"id_token":"fresh-id","refresh_token":"fresh-refresh","expires_in":"3600","user_id":"u-1","token_type":"Bearer"})";
    int refreshStatus = 200;
    server.route("POST", "/securetoken/v1/token", [&](const auto&) { return FakeHttpServer::Reply{refreshStatus, refreshAnswer}; });
    auto client = makeClient();
    ASSERT_FALSE(signIn(*client));

    std::vector<std::optional<QString>> tokens;
    // The three calls are made before the event loop runs again, so the second and third come
    // while the first still waits for its token. They must join that refresh: three answers, but
    // one request.
    for (int i = 0; i < 3; ++i)
        client->getIDToken([&](auto token, auto) { tokens.push_back(token); });
    ASSERT_TRUE(waitFor([&] { return tokens.size() == 3; }));
    for (const auto& token : tokens)
        EXPECT_EQ(token, "fresh-id");
    const auto refreshes = server.requestsTo("/securetoken/v1/token");
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(FakeHttpServer::value(refreshes[0], "grant_type"), "refresh_token");
    EXPECT_EQ(FakeHttpServer::value(refreshes[0], "refresh_token"), "hosted-refresh-u-1");
    // The refreshed token lives 3600 seconds, so this call is served from memory and the count of
    // requests stays at one.
    EXPECT_EQ(idToken(*client).first, "fresh-id");
    EXPECT_EQ(server.requestsTo("/securetoken/v1/token").size(), 1u);
    // The service sent a new refresh token, which must replace "hosted-refresh-u-1" in the
    // keychain, or the next launch would start from the old one.
    ASSERT_TRUE(waitFor([&] { return QJsonDocument::fromJson(keychain->items.value(kItem)).object().value("refreshToken") == "fresh-refresh"; }));

    // A refused refresh answers an error that repeats no token.
    auto other = makeClient();
    // The other client has already restored u-1 by now. Signing in as u-2 with a lifetime of 60
    // seconds makes its next token request go to the refresh route.
    keychain->items.clear();
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [](const auto&) { return FakeHttpServer::Reply{200, signInAnswer("u-2", 60)}; });
    refreshStatus = 400;
    refreshAnswer = serviceError("TOKEN_EXPIRED");
    ASSERT_FALSE(signIn(*other));
    const auto [token, error] = idToken(*other);
    EXPECT_FALSE(token);
    EXPECT_EQ(error, "The user's credential is no longer valid. The user must sign in again.");
}

TEST_F(HostedAuthClientTest, SignOutForgetsTheUserAndTellsTheListeners)
{
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [](const auto&) { return FakeHttpServer::Reply{200, signInAnswer("u-1")}; });
    auto client = makeClient();
    ASSERT_FALSE(signIn(*client));
    // Without this wait the check for the missing item further down could pass simply because the
    // item had not been written yet.
    ASSERT_TRUE(waitFor([&] { return keychain->items.contains(kItem); }));

    std::vector<std::optional<AuthUser>> kept;
    std::vector<std::optional<AuthUser>> removed;
    client->addStateDidChangeListener([&](const auto& user) { kept.push_back(user); });
    const auto handle = client->addStateDidChangeListener([&](const auto& user) { removed.push_back(user); });
    // Both listeners are registered after the sign-in, so their first report already carries the
    // user.
    ASSERT_TRUE(waitFor([&] { return kept.size() == 1 && removed.size() == 1; }));
    EXPECT_TRUE(kept[0]);
    client->removeStateDidChangeListener(handle);

    EXPECT_FALSE(client->signOut());
    EXPECT_FALSE(client->currentUser());
    // Checked without a wait: the remaining listener is called before signOut returns. The removed
    // one stays at its single report.
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(kept[1]);
    EXPECT_EQ(removed.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !keychain->items.contains(kItem); }));

    // A listener registered right after the sign-out hears once that nobody is signed in.
    std::vector<std::optional<AuthUser>> late;
    client->addStateDidChangeListener([&](const auto& user) { late.push_back(user); });
    testsupport::spin(50);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0]);

    // With nobody signed in the request must still be answered, with an error in place of a token.
    const auto [token, error] = idToken(*client);
    EXPECT_FALSE(token);
    EXPECT_TRUE(error);
}

TEST_F(HostedAuthClientTest, AListenerMayRemoveItselfWhileCalled)
{
    server.route("POST", "/auth/v1/accounts:signInWithIdp", [](const auto&) { return FakeHttpServer::Reply{200, signInAnswer("u-1")}; });
    auto client = makeClient();
    int calls = 0;
    // Captured by reference, as the listener needs a value that exists only once the registration
    // has returned.
    HostedAuth::ListenerHandle handle = 0;
    handle = client->addStateDidChangeListener([&](const auto& user) {
        ++calls;
        if (user)
            client->removeStateDidChangeListener(handle);
    });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    ASSERT_FALSE(signIn(*client));
    client->signOut();
    ASSERT_FALSE(signIn(*client));
    // One call for nobody and one for the first sign-in. The removal happens in that second call,
    // so neither the sign-out nor the second sign-in adds to the count.
    EXPECT_EQ(calls, 2);

    // Also in the first call: what the listener holds outlives its removal
    // (as the session manager's sign-out listener removes itself there).
    std::vector<QString> seen;
    HostedAuth::ListenerHandle first = 0;
    // The listener owns its string by value and reads it after removing itself. If the removal
    // destroyed the running function, the push_back would read a dead string.
    first = client->addStateDidChangeListener([&, owned = QString("held by the listener")](const auto&) {
        client->removeStateDidChangeListener(first);
        seen.push_back(owned);
    });
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector<QString>{"held by the listener"});
}

TEST_F(HostedAuthClientTest, AnUnreadableKeychainItemSignsNobodyIn)
{
    // The item and the console capture must both be in place before the client is made, since it
    // reads the item and prints its message while restoring. makeClient also checks that restoring
    // ends in spite of the bad item.
    keychain->items.insert(kItem, "not json");
    platform::Console::Capture console;
    auto client = makeClient();
    EXPECT_FALSE(client->currentUser());
    EXPECT_TRUE(console.containsPrefix("The remembered user in the keychain cannot be read"));
}
