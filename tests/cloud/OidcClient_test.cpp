/*
 * Tests the OpenID Connect sign-in from the discovery of a provider to the refreshing and saving
 * of its tokens. A fake provider on this machine answers discovery and token requests, and a
 * callback takes the place of the browser by recording the address it is given. A flow test
 * presents a request, builds the redirect a provider would send from that request's state, hands
 * it to the flow and waits for the result. The state ties a redirect to its request, the nonce
 * ties the ID token to it, and the code verifier ties the exchange to the address opened at the
 * start. So a test must prepare the token answer from the same request that it presents.
 */
#include "FakeHttpServer.h"
#include "support/WaitFor.h"

#include "cloud/AuthState.h"
#include "cloud/HttpClient.h"
#include "cloud/Jwt.h"
#include "cloud/OidcClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace cloud;
using testsupport::FakeHttpServer;
using testsupport::waitFor;

namespace {

const QString kClientId = "client-123.apps.example.com";
// An address with a scheme of its own, one slash and no host. The tests of wrong redirects rely on
// this form, as "://host/oauthredirect" has the same scheme and path but differs by its host.
const QUrl kRedirect("com.example.apps.client-123:/oauthredirect");

// Joins header, claims and a third part into a token. The third part is a fixed text that is not
// computed from the other two; the tests using these tokens are about the claims.
std::string jwt(const QJsonObject& claims)
{
    const QByteArray header = Jwt::base64Url(R"({"alg":"RS256","typ":"JWT"})");
    const QByteArray payload = Jwt::base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    return (header + "." + payload + ".c2lnbmF0dXJl").toStdString();
}

// Claims that pass every check for this issuer and nonce: issued now, valid for an hour and meant
// for kClientId. Tests of refusals start from these and change one thing.
QJsonObject goodClaims(const QString& issuer, const QString& nonce)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return QJsonObject{{"iss", issuer}, {"aud", kClientId}, {"sub", "1001"}, {"email", "ada@example.com"},
                       {"nonce", nonce}, {"iat", now}, {"exp", now + 3600}};
}

// A provider on 127.0.0.1: discovery, and a token endpoint that answers what the test decides.
struct FakeProvider
{
    FakeHttpServer server;
    // Taken from the server, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    QString issuer = server.base();
    // Looked up when a request arrives, so a test may assign it after the provider is built and
    // change it between requests. It is empty at first, and calling an empty std::function throws,
    // so a test that leaves it unset must not reach the token endpoint.
    std::function<FakeHttpServer::Reply(const FakeHttpServer::Request&)> token;

    FakeProvider()
    {
        // The routes capture the provider's address, so the object must stay where it was built as
        // long as the server can call them.
        server.route("GET", "/.well-known/openid-configuration", [this](const auto&) {
            return FakeHttpServer::Reply{200, QJsonDocument(QJsonObject{
                                                  {"issuer", issuer},
                                                  {"authorization_endpoint", issuer + "/o/oauth2/v2/auth"},
                                                  {"token_endpoint", issuer + "/token"},
                                                  {"jwks_uri", issuer + "/oauth2/v3/certs"},
                                              }).toJson().toStdString()};
        });
        server.route("POST", "/token", [this](const auto& request) { return token(request); });
    }

    // The same endpoints as in the discovery answer, for tests that begin with the authorization
    // and skip discovery.
    ServiceConfiguration configuration() const
    {
        return ServiceConfiguration{QUrl(issuer), QUrl(issuer + "/o/oauth2/v2/auth"), QUrl(issuer + "/token"), QUrl()};
    }
};

struct FlowResult
{
    // Tells "no answer yet" from a failed answer, since both leave the state empty. The waits look
    // at this flag.
    bool answered = false;
    std::shared_ptr<AuthState> state;
    std::optional<Error> error;
};

// The extra part is appended as it stands, so the caller must pass it already encoded. That lets a
// test decide between "+" and "%20".
QUrl redirectFor(const AuthorizationRequest& request, const QString& extra)
{
    return QUrl(kRedirect.toString() + "?state=" + request.state + "&" + extra);
}

} // namespace

TEST(AuthorizationRequestTest, MakesFreshSecretsAndAnS256Challenge)
{
    // The authorization endpoint brings a query item of its own, "hd=x", which must survive when
    // the request's parameters are added.
    const ServiceConfiguration configuration{QUrl("https://id.example.com"), QUrl("https://id.example.com/auth?hd=x"),
                                             QUrl("https://id.example.com/token"), QUrl()};
    // Not const, because its verifier is overwritten below. The other request exists only to show
    // that two of them share no random value.
    AuthorizationRequest a(configuration, kClientId, "secret", {"openid", "profile", "email"}, kRedirect, "code");
    const AuthorizationRequest b(configuration, kClientId, "secret", {"openid"}, kRedirect, "code");
    EXPECT_NE(a.state, b.state);
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.codeVerifier, b.codeVerifier);
    // 32 random bytes are 256 bits. At 6 bits a character, that makes 43 characters of base64url
    // without padding.
    EXPECT_GE(a.codeVerifier.size(), 43);

    // RFC 7636, appendix B.
    a.codeVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // The challenge is worked out from the verifier at the time of the call, so the overwritten
    // verifier is the one that counts.
    EXPECT_EQ(a.codeChallenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    const QUrlQuery query(a.authorizationRequestUrl());
    EXPECT_EQ(query.queryItemValue("hd"), "x");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("client_id"), kClientId);
    // Asked for in fully decoded form, as the default may leave percent sequences in the value,
    // which would then not compare equal to the plain text.
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), kRedirect.toString());
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid profile email");
    EXPECT_EQ(query.queryItemValue("state"), a.state);
    EXPECT_EQ(query.queryItemValue("nonce"), a.nonce);
    EXPECT_EQ(query.queryItemValue("code_challenge"), a.codeChallenge());
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    // The client secret belongs to the exchange with the token endpoint and must not show up in an
    // address that the browser opens.
    EXPECT_FALSE(a.authorizationRequestUrl().toString(QUrl::FullyEncoded).contains("secret"));
}

TEST(EndpointTest, OnlyHttpsOrThisMachine)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://accounts.example.com/token", true},   {"http://127.0.0.1:8765/token", true},
        {"http://127.4.5.6/x", true},                   {"http://localhost:8765/x", true},
        {"http://[::1]:8765/x", true},                  {"http://accounts.example.com/token", false},
        {"http://10.0.0.2/token", false},               {"http://127.0.0.1.example.com/x", false},
        {"ftp://127.0.0.1/x", false},                   {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(HttpClient::isAllowedEndpoint(QUrl(url)), allowed) << url;
}

TEST(IdTokenTest, ChecksIssuerAudienceExpiryAndNonce)
{
    const QUrl issuer("https://id.example.com");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QJsonObject good = goodClaims(issuer.toString(), "n-1");
    // Changes a single claim of the good set, so a refusal can be put down to that claim.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject claims = good;
        claims.insert(key, value);
        return QString::fromStdString(jwt(claims));
    };
    // The result is an optional error, so no value means that the token was accepted. This check
    // comes first: without it, the refusals below could have a cause common to all of them.
    EXPECT_FALSE(validateIdToken(QString::fromStdString(jwt(good)), issuer, kClientId, QString("n-1"), now));

    // The times are off by a full hour, so that an allowance of some minutes for clocks that
    // differ would not let them through. The last case sends the nonce as a JSON null: inserting a
    // default QJsonValue keeps the key.
    const std::vector<std::pair<const char*, QString>> refused = {
        {"not a token", "not-a-jwt"},
        {"other issuer", with("iss", "https://evil.example.com")},
        {"other audience", with("aud", "someone-else")},
        {"several audiences, no azp", with("aud", QJsonArray{QJsonValue(kClientId), QJsonValue("other")})},
        {"expired", with("exp", now.toSecsSinceEpoch() - 3600)},
        {"issued in the future", with("iat", now.toSecsSinceEpoch() + 3600)},
        {"other nonce", with("nonce", "n-2")},
        {"no nonce", with("nonce", QJsonValue())},
    };
    for (const auto& [what, token] : refused) {
        const auto error = validateIdToken(token, issuer, kClientId, QString("n-1"), now);
        ASSERT_TRUE(error.has_value()) << what;
        // The token must not be repeated in the message, or it would travel wherever the message
        // is shown or logged.
        EXPECT_FALSE(error->description.contains(token)) << what;
    }
    QJsonObject withParty = good;
    withParty.insert("aud", QJsonArray{QJsonValue(kClientId), QJsonValue("other")});
    // Two audiences were refused above. The "azp" claim names the party that the token was issued
    // to, and with this client there the same audiences are accepted.
    withParty.insert("azp", kClientId);
    EXPECT_FALSE(validateIdToken(QString::fromStdString(jwt(withParty)), issuer, kClientId, QString("n-1"), now));
}

TEST(OidcClientTest, DiscoversTheIssuersEndpoints)
{
    FakeProvider provider;
    // Discovery does not open a browser, so this callback merely satisfies the constructor.
    OidcClient client([](const QUrl&) { return true; });
    std::optional<ServiceConfiguration> found;
    bool answered = false;
    client.discoverConfiguration(QUrl(provider.issuer), [&](auto configuration, auto) {
        found = configuration;
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    ASSERT_TRUE(found);
    // Compared with the provider's own document, so the endpoints must have been read from it and
    // not been guessed from the issuer.
    EXPECT_EQ(found->tokenEndpoint, QUrl(provider.issuer + "/token"));
    EXPECT_EQ(found->authorizationEndpoint, QUrl(provider.issuer + "/o/oauth2/v2/auth"));
}

TEST(OidcClientTest, RefusesDiscoveryThatIsNotTheIssuersOrNotSecure)
{
    struct Case
    {
        const char* what;
        QJsonObject document;
        int status;
    };
    FakeHttpServer server;
    const QString issuer = server.base();
    // Each of the first three documents has one fault. The first, for example, names endpoints on
    // the right server, so the foreign issuer must be the reason for the refusal. The 404 comes
    // with an empty object, so there the status has to be enough.
    const std::vector<Case> cases = {
        {"another issuer", {{"issuer", "https://evil.example.com"}, {"authorization_endpoint", issuer + "/a"}, {"token_endpoint", issuer + "/t"}}, 200},
        {"plain http token endpoint", {{"issuer", issuer}, {"authorization_endpoint", issuer + "/a"}, {"token_endpoint", "http://evil.example.com/t"}}, 200},
        {"no token endpoint", {{"issuer", issuer}, {"authorization_endpoint", issuer + "/a"}}, 200},
        {"not found", {}, 404},
    };
    // The route reads this index by reference, and the loop below moves it on, so one route serves
    // every case.
    std::size_t current = 0;
    server.route("GET", "/.well-known/openid-configuration", [&](const auto&) {
        return FakeHttpServer::Reply{cases[current].status, QJsonDocument(cases[current].document).toJson().toStdString()};
    });
    OidcClient client([](const QUrl&) { return true; });
    for (current = 0; current < cases.size(); ++current) {
        bool answered = false;
        std::optional<ServiceConfiguration> found;
        std::optional<Error> error;
        client.discoverConfiguration(QUrl(issuer), [&](auto configuration, auto e) {
            found = configuration;
            error = e;
            answered = true;
        });
        ASSERT_TRUE(waitFor([&] { return answered; })) << cases[current].what;
        EXPECT_FALSE(found) << cases[current].what;
        EXPECT_TRUE(error) << cases[current].what;
    }

    bool answered = false;
    // This host is neither https nor this machine. The callback must still be called, with an
    // error and without a configuration.
    client.discoverConfiguration(QUrl("http://id.example.com"), [&](auto configuration, auto error) {
        EXPECT_FALSE(configuration);
        EXPECT_TRUE(error);
        answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    // One request for each case and none besides. If the plain http address had been sent to the
    // fake server, the count would be higher.
    EXPECT_TRUE(server.requests().size() == cases.size()) << "no request may go to a plain http issuer";
}

// The order of the members matters: the request is built from the provider's configuration, so the
// provider must exist before it.
class OidcFlowTest : public ::testing::Test
{
protected:
    FakeProvider provider;
    QUrl opened;
    // Plays the browser. Returning true tells the client that the address was opened, and the copy
    // lets a test read the parameters sent.
    OidcClient client{[this](const QUrl& url) {
        opened = url;
        return true;
    }};
    AuthorizationRequest request{provider.configuration(), kClientId, "s3cr3tClientSecret000001", {"openid", "email"}, kRedirect, "code"};
    FlowResult result;

    // Uses the request as it is at the time of the call, so a test that wants another one must
    // replace it first. The answer lands in the result member, while the returned flow is what
    // takes the redirects.
    std::shared_ptr<AuthorizationFlow> present()
    {
        return client.presentAuthorizationRequest(request, [this](auto state, auto error) {
            result = FlowResult{true, state, error};
        });
    }

    // Must be given the nonce of the request that will be presented, or the ID token is refused.
    // The claims are made when the token request arrives, so their times are fresh.
    void answerTokens(const QString& nonce)
    {
        provider.token = [this, nonce](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply{200, QJsonDocument(QJsonObject{
                                                  {"access_token", "at-1"},
                                                  {"expires_in", 3599},
                                                  {"id_token", QString::fromStdString(jwt(goodClaims(provider.issuer, nonce)))},
                                                  {"refresh_token", "rt-1"},
                                                  {"scope", "openid email"},
                                                  {"token_type", "Bearer"},
                                              }).toJson().toStdString()};
        };
    }
};

TEST_F(OidcFlowTest, ExchangesTheCodeWithTheVerifierAndKeepsTheTokens)
{
    answerTokens(request.nonce);
    auto flow = present();
    // Read without a wait: the browser is called before presentAuthorizationRequest returns.
    EXPECT_EQ(QUrlQuery(opened).queryItemValue("state"), request.state);

    // The return value tells whether the flow took the redirect. The exchange of the code runs
    // afterwards and reports through the callback.
    ASSERT_TRUE(flow->resumeExternalUserAgentFlow(redirectFor(request, "code=abc")));
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    // The message is evaluated only when the state is missing, and there the error is expected to
    // be set.
    ASSERT_TRUE(result.state) << result.error->description.toStdString();
    const auto& tokens = *result.state->lastTokenResponse();
    EXPECT_EQ(tokens.accessToken, "at-1");
    EXPECT_EQ(tokens.refreshToken, "rt-1");
    EXPECT_TRUE(tokens.idToken);
    EXPECT_TRUE(result.state->isAuthorized());

    const auto exchanges = provider.server.requestsTo("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    const auto& exchange = exchanges.front();
    EXPECT_EQ(FakeHttpServer::value(exchange, "grant_type"), "authorization_code");
    EXPECT_EQ(FakeHttpServer::value(exchange, "code"), "abc");
    EXPECT_EQ(FakeHttpServer::value(exchange, "redirect_uri"), kRedirect.toString().toStdString());
    EXPECT_EQ(FakeHttpServer::value(exchange, "client_id"), kClientId.toStdString());
    EXPECT_EQ(FakeHttpServer::value(exchange, "client_secret"), "s3cr3tClientSecret000001");
    // The browser was given the hash, the token endpoint the verifier itself. Hashing the verifier
    // again must give the challenge from the first step; this is how a provider knows that both
    // came from the same client.
    const QByteArray verifier = QByteArray::fromStdString(FakeHttpServer::value(exchange, "code_verifier"));
    EXPECT_EQ(QString::fromLatin1(Jwt::base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))),
              QUrlQuery(opened).queryItemValue("code_challenge"));

    // The flow is over: the same redirect again is not taken.
    EXPECT_FALSE(flow->resumeExternalUserAgentFlow(redirectFor(request, "code=abc")));
}

TEST_F(OidcFlowTest, ARedirectWithAWrongStateSchemeOrPathChangesNothing)
{
    // Set although no exchange should happen yet. If a wrong redirect were taken, its exchange
    // would succeed and show up below.
    answerTokens(request.nonce);
    auto flow = present();
    // The addresses differ from the genuine one by a forged state, no state, another scheme,
    // another path and an added host. All carry a code, so a missing code cannot be the reason for
    // the refusal.
    const std::vector<QString> wrong = {
        kRedirect.toString() + "?state=forged&code=abc",
        kRedirect.toString() + "?code=abc",
        "com.evil.app:/oauthredirect?state=" + request.state + "&code=abc",
        "com.example.apps.client-123:/elsewhere?state=" + request.state + "&code=abc",
        "com.example.apps.client-123://host/oauthredirect?state=" + request.state + "&code=abc",
    };
    for (const QString& url : wrong)
        EXPECT_FALSE(flow->resumeExternalUserAgentFlow(QUrl(url))) << url.toStdString();
    // Gives a wrongly started exchange time to reach the server before its absence is checked.
    testsupport::spin(100);
    EXPECT_FALSE(result.answered);
    EXPECT_TRUE(provider.server.requestsTo("/token").empty());

    // The genuine redirect still completes the flow afterwards.
    EXPECT_TRUE(flow->resumeExternalUserAgentFlow(redirectFor(request, "code=abc")));
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    EXPECT_TRUE(result.state);
}

// Parameters never repeat in a redirect: one that names a code or a state twice
// is malformed, whichever copy comes first, and the sign-in waits on for the
// genuine redirect.
TEST_F(OidcFlowTest, ARedirectRepeatingAParameterIsRefusedAndTheFlowWaitsOn)
{
    answerTokens(request.nonce);
    struct Case
    {
        const char* what;
        QString query;
        bool taken;
    };
    const QString state = "state=" + request.state;
    // "co%64e" is "code" with its "d" percent-encoded, so names must be decoded before they are
    // compared for repeats. The good query has to stay last, since the flow is over once it has
    // taken a redirect.
    const std::vector<Case> cases = {
        {"code twice", state + "&code=BOGUS&code=REAL", false},
        {"code twice, once encoded", state + "&code=BOGUS&co%64e=REAL", false},
        {"state twice", state + "&" + state + "&code=REAL", false},
        {"a forged state before the real one", "state=forged&" + state + "&code=REAL", false},
        {"both twice", state + "&code=BOGUS&" + state + "&code=REAL", false},
        {"each once", state + "&code=REAL", true},
    };
    auto flow = present();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flow->resumeExternalUserAgentFlow(QUrl(kRedirect.toString() + "?" + c.query)), c.taken);
    }
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    EXPECT_TRUE(result.state);
    const auto exchanges = provider.server.requestsTo("/token");
    ASSERT_EQ(exchanges.size(), 1u);
    // The single exchange carries the code of the good redirect, so "BOGUS" was never sent to the
    // provider.
    EXPECT_EQ(FakeHttpServer::value(exchanges.front(), "code"), "REAL");
}

TEST_F(OidcFlowTest, FailuresAnswerAnErrorWithoutSecrets)
{
    struct Case
    {
        const char* what;
        QString redirectExtra;
        // Empty for the cases that must end with the redirect. A request to the token endpoint
        // would then call an empty function.
        std::function<FakeHttpServer::Reply(const FakeHttpServer::Request&)> token;
        // Tells where the failure arose: the provider's refusal in the redirect, its refusal at
        // the token endpoint, or, as general, something the client itself found wrong with an
        // answer.
        QString domain;
    };
    // Right in issuer, audience and times, so the nonce alone is the cause of the refusal.
    const QString badNonceToken = QString::fromStdString(jwt(goodClaims(provider.issuer, "other-nonce")));
    const std::vector<Case> cases = {
        {"refused by the user", "error=access_denied&error_description=The+user+said+no", nullptr, ErrorDomain::oauthAuthorization},
        {"no code", "foo=bar", nullptr, ErrorDomain::oauthGeneral},
        {"token endpoint refuses", "code=abc",
         [](const auto&) { return FakeHttpServer::Reply{400, R"({"error":"invalid_grant","error_description":"Bad code"})"}; },
         ErrorDomain::oauthToken},
        {"ID token for another request", "code=abc",
         [&](const auto&) {
             return FakeHttpServer::Reply{200, QJsonDocument(QJsonObject{{"access_token", "at-9"}, {"id_token", badNonceToken}, {"token_type", "Bearer"}})
                                                   .toJson()
                                                   .toStdString()};
         },
         ErrorDomain::oauthGeneral},
        {"unreadable answer", "code=abc", [](const auto&) { return FakeHttpServer::Reply{200, "<html>", "text/html"}; },
         ErrorDomain::oauthGeneral},
    };
    for (const auto& c : cases) {
        provider.token = c.token;
        // A new request for each case, with its own state and nonce. It must be in place before
        // present() and before the redirect is built, as both read it.
        request = AuthorizationRequest(provider.configuration(), kClientId, "s3cr3tClientSecret000001", {"openid"}, kRedirect, "code");
        // Without this reset the wait below would end at once on the answer of the case before.
        result = {};
        auto flow = present();
        // True even for redirects that report a failure: the state matches, so the redirect
        // belongs to this flow, and the failure comes through the callback.
        ASSERT_TRUE(flow->resumeExternalUserAgentFlow(redirectFor(request, c.redirectExtra))) << c.what;
        ASSERT_TRUE(waitFor([&] { return result.answered; })) << c.what;
        EXPECT_FALSE(result.state) << c.what;
        ASSERT_TRUE(result.error) << c.what;
        EXPECT_EQ(result.error->domain, c.domain) << c.what;
        // The code, the client secret, the access token, the ID token and the state. Each is
        // looked for in every case, also where it was not sent.
        for (const QString& secret : {QString("abc"), QString("s3cr3tClientSecret000001"), QString("at-9"), badNonceToken, request.state})
            EXPECT_FALSE(result.error->description.contains(secret)) << c.what;
    }
}

// Providers send the redirect's items form-encoded: "+" and "%20" are spaces,
// "%2B" a plus, in every item (Google's codes carry "%2F").
TEST_F(OidcFlowTest, TheRedirectIsReadAsAForm)
{
    // No token answer is set, as a refusal in the redirect must end the flow without an exchange.
    auto flow = present();
    ASSERT_TRUE(flow->resumeExternalUserAgentFlow(
        redirectFor(request, "error=access_denied&error_description=End-User+aborted+interaction%20at%20step%2B1")));
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    ASSERT_TRUE(result.error);
    // The "+" signs and both "%20" have become spaces and "%2B" a plus, so "step%2B1" reads
    // "step+1". The error code is put in front of the description.
    EXPECT_EQ(result.error->description, "access_denied: End-User aborted interaction at step+1");

    answerTokens(request.nonce);
    result = {};
    flow = present();
    // "4%2F0Ab+c%2Bd" decodes to "4/0Ab c+d". The scope in the redirect is one more item that must
    // not disturb the flow.
    ASSERT_TRUE(flow->resumeExternalUserAgentFlow(redirectFor(request, "code=4%2F0Ab+c%2Bd&scope=openid+email")));
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    EXPECT_TRUE(result.state);
    ASSERT_EQ(provider.server.requestsTo("/token").size(), 1u);
    // The code must be encoded again on its way to the token endpoint. A plus sent bare in the
    // form would arrive there as a space.
    EXPECT_EQ(FakeHttpServer::value(provider.server.requestsTo("/token").front(), "code"), "4/0Ab c+d");
}

TEST_F(OidcFlowTest, ABrowserThatCannotOpenOrAnInsecureEndpointFailsAtOnce)
{
    OidcClient noBrowser([](const QUrl&) { return false; });
    FlowResult failed;
    // The returned flow is not kept, and still the failure must reach the callback.
    noBrowser.presentAuthorizationRequest(request, [&](auto state, auto error) { failed = FlowResult{true, state, error}; });
    ASSERT_TRUE(waitFor([&] { return failed.answered; }));
    EXPECT_TRUE(failed.error);

    // A copy with one endpoint changed, so the refusal can only be about the authorization
    // address. The token endpoint stays on this machine.
    auto insecure = provider.configuration();
    insecure.authorizationEndpoint = QUrl("http://id.example.com/auth");
    const AuthorizationRequest plain(insecure, kClientId, "secret", {"openid"}, kRedirect, "code");
    opened.clear();
    client.presentAuthorizationRequest(plain, [&](auto state, auto error) { result = FlowResult{true, state, error}; });
    ASSERT_TRUE(waitFor([&] { return result.answered; }));
    EXPECT_TRUE(result.error);
    EXPECT_TRUE(opened.isEmpty()) << "the browser must not be sent to a plain http endpoint";
}

namespace {
// Takes both kinds of notice in one object. The test below attaches it to two states, so its
// counts add up over both.
struct RecordingDelegate : AuthStateChangeDelegate, AuthStateErrorDelegate
{
    int changes = 0;
    std::vector<Error> errors;
    void didChangeState(AuthState&) override { ++changes; }
    void didEncounterAuthorizationError(AuthState&, const Error& error) override { errors.push_back(error); }
};
} // namespace

TEST_F(OidcFlowTest, RefreshingTellsTheDelegatesOfChangesAndRefusals)
{
    TokenResponse expired;
    expired.accessToken = "old";
    expired.refreshToken = "rt-1";
    // Ten seconds in the past, so the access token has to be refreshed before the action can run.
    expired.accessTokenExpirationDate = QDateTime::currentDateTimeUtc().addSecs(-10);
    auto state = std::make_shared<AuthState>(provider.configuration(), kClientId, "secret", expired);
    RecordingDelegate delegate;
    state->setStateChangeDelegate(&delegate);
    state->setErrorDelegate(&delegate);

    // The answer leaves out the refresh token, as a provider may when the old one stays valid.
    // "rt-1" must then remain in the state and not be emptied.
    provider.token = [](const auto& request) {
        EXPECT_EQ(FakeHttpServer::value(request, "grant_type"), "refresh_token");
        EXPECT_EQ(FakeHttpServer::value(request, "refresh_token"), "rt-1");
        return FakeHttpServer::Reply{200, R"({"access_token":"new","expires_in":3600,"token_type":"Bearer"})"};
    };
    std::optional<QString> accessToken;
    state->performActionWithFreshTokens(client, [&](auto token, auto, auto) { accessToken = token; });
    ASSERT_TRUE(waitFor([&] { return accessToken.has_value(); }));
    EXPECT_EQ(*accessToken, "new");
    EXPECT_EQ(delegate.changes, 1);
    EXPECT_EQ(state->refreshToken(), "rt-1") << "a refresh token that is not sent again is kept";

    // A fresh token is handed out without asking the provider.
    const auto before = provider.server.requests().size();
    // The token now lives 3600 seconds, so the action can use it as it is and the number of
    // requests does not move.
    state->performActionWithFreshTokens(client, [&](auto token, auto, auto) { accessToken = token; });
    EXPECT_EQ(provider.server.requests().size(), before);

    // A revoked refresh token ends the authorization.
    TokenResponse stale = expired;
    auto revoked = std::make_shared<AuthState>(provider.configuration(), kClientId, "secret", stale);
    revoked->setStateChangeDelegate(&delegate);
    revoked->setErrorDelegate(&delegate);
    // "invalid_grant" is the OAuth code for a refresh token that is no longer accepted. It is
    // final, unlike a failure of the network, so the state must give up its authorization.
    provider.token = [](const auto&) { return FakeHttpServer::Reply{400, R"({"error":"invalid_grant"})"}; };
    bool answered = false;
    revoked->performActionWithFreshTokens(client, [&](auto token, auto, auto error) {
        EXPECT_FALSE(token);
        EXPECT_TRUE(error);
        answered = true;
    });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    // Exactly one error over both states, so the refresh that succeeded earlier reported none.
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_FALSE(revoked->isAuthorized());
}

TEST(AuthStateTest, SurvivesTheKeychainForm)
{
    TokenResponse tokens;
    tokens.accessToken = "at";
    tokens.idToken = "id";
    tokens.refreshToken = "rt";
    // A moment in whole seconds, so it compares equal after the round trip even if the saved form
    // keeps no fractions.
    tokens.accessTokenExpirationDate = QDateTime::fromSecsSinceEpoch(1900000000);
    tokens.scope = "openid";
    const ServiceConfiguration configuration{QUrl("https://id.example.com"), QUrl("https://id.example.com/a"),
                                             QUrl("https://id.example.com/t"), QUrl()};
    const AuthState state(configuration, kClientId, "secret", tokens);
    // The copy is made from the JSON alone, so whatever the checks below find must have been
    // written by toJson.
    const auto copy = AuthState::fromJson(state.toJson());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->configuration().tokenEndpoint, configuration.tokenEndpoint);
    EXPECT_EQ(copy->clientId(), kClientId);
    EXPECT_EQ(copy->lastTokenResponse()->idToken, "id");
    EXPECT_EQ(copy->lastTokenResponse()->accessTokenExpirationDate, tokens.accessTokenExpirationDate);
    EXPECT_EQ(copy->refreshToken(), "rt");
    EXPECT_TRUE(copy->isAuthorized());

    // Nothing at all, a version without the rest, and another version number. Each must load as
    // none, not as a half-filled state.
    for (const char* broken : {"{}", R"({"version":1})", R"({"version":99,"client_id":"x"})"})
        EXPECT_FALSE(AuthState::fromJson(QJsonDocument::fromJson(broken).object())) << broken;
}
