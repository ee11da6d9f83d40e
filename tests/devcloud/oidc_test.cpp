/*
 * Exercises the development cloud's OpenID Connect provider over HTTP: discovery, authorization,
 * code exchange, refresh and userinfo. The usual path starts at authorizeParams, goes through
 * authorize, which yields the redirect's parsed query, and ends in exchangeCode, which turns the
 * code into tokens. The fixture supplies the server as cloud and a shared client as http.
 * Credentials set on http stay for the later requests of the same test, so the order of calls
 * within a test matters. Refusals are tabled so that a row alters one parameter of an otherwise
 * valid request.
 */
#include "DevCloudTestSupport.h"

#include <gtest/gtest.h>

using namespace devcloudtest;

namespace {

class OidcProviderTest : public DevCloudSuite
{
protected:
    // Uses a client of its own, so credentials a test has set on http do not go along with the key
    // request. The keys are fetched at each call, which checks signatures against what the server
    // publishes at that moment.
    static nlohmann::json providerKeys() { return json(client(*cloud).Get("/oauth2/v3/certs")); }
};

TEST_F(OidcProviderTest, DiscoveryNamesThisServersEndpointsAndKey)
{
    const auto doc = json(http.Get("/.well-known/openid-configuration"));
    const std::string base = cloud->baseUrl().toStdString();
    EXPECT_EQ(doc["issuer"], base);
    EXPECT_EQ(doc["authorization_endpoint"], base + "/o/oauth2/v2/auth");
    EXPECT_EQ(doc["token_endpoint"], base + "/token");
    EXPECT_EQ(doc["jwks_uri"], base + "/oauth2/v3/certs");
    EXPECT_EQ(doc["userinfo_endpoint"], base + "/v1/userinfo");
    // A braced list with one string becomes a JSON array of one element, so this asks for exactly
    // ["RS256"]: a bare string or a second algorithm fails.
    EXPECT_EQ(doc["id_token_signing_alg_values_supported"], nlohmann::json({"RS256"}));
    EXPECT_EQ(doc["code_challenge_methods_supported"], nlohmann::json({"S256"}));
    EXPECT_TRUE(doc["response_types_supported"].is_array());
    EXPECT_TRUE(doc["subject_types_supported"].is_array());
    EXPECT_TRUE(doc["scopes_supported"].is_array());
    // A public client names itself by client_id alone, which the token endpoint accepts.
    EXPECT_EQ(doc["token_endpoint_auth_methods_supported"], nlohmann::json({"client_secret_post", "client_secret_basic", "none"}));

    const auto keys = providerKeys();
    // Asserted, not merely expected, because keys is const and reading element 0 of an empty const
    // array is undefined.
    ASSERT_EQ(keys["keys"].size(), 1u);
    const auto& key = keys["keys"][0];
    EXPECT_EQ(key["kty"], "RSA");
    EXPECT_EQ(key["alg"], "RS256");
    EXPECT_EQ(key["use"], "sig");
    // The default turns a missing kid into an empty string, which fails the check instead of
    // throwing.
    EXPECT_FALSE(key.value("kid", "").empty());
    EXPECT_EQ(key["e"], "AQAB");
}

TEST_F(OidcProviderTest, AuthorizeThenExchangeGivesSignedIdTokenWithTheUsersClaims)
{
    const auto authorization = authorize(http, authorizeParams());
    // The helper reports the redirect itself and does not follow it, so the status and the
    // Location can be examined here.
    ASSERT_EQ(authorization.status, 302);
    // A search backwards from position 0 can match only at the start, so this means "begins with".
    // The added question mark rejects a longer URI that merely shares the prefix.
    EXPECT_EQ(authorization.location.rfind(std::string(kRedirectUri) + "?", 0), 0u) << authorization.location;
    EXPECT_EQ(authorization.query.at("state"), "state-123");
    ASSERT_FALSE(authorization.query.at("code").empty());

    const auto result = exchangeCode(http, authorization.query.at("code"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    const auto tokens = json(result);
    EXPECT_EQ(tokens["token_type"], "Bearer");
    EXPECT_EQ(tokens["expires_in"], 3600);
    EXPECT_EQ(tokens["scope"], "openid profile email");
    EXPECT_FALSE(tokens.value("access_token", "").empty());
    EXPECT_FALSE(tokens.value("refresh_token", "").empty());

    const std::string idToken = tokens["id_token"];
    // Proves the signature against the published key set; the claims below are decoded separately
    // and would read the same with a bad signature.
    EXPECT_TRUE(verifiesWith(idToken, providerKeys()));
    const auto claims = decodeJwt(idToken)->claims;
    const std::string base = cloud->baseUrl().toStdString();
    EXPECT_EQ(claims["iss"], base);
    // Compared as a plain string, so an audience given as an array would fail even if it held the
    // client id.
    EXPECT_EQ(claims["aud"], kClientId);
    // The subject has to stay a string: its 21 digits do not fit a 64-bit integer.
    EXPECT_EQ(claims["sub"], "100000000000000000001");
    EXPECT_EQ(claims["email"], "dev.user@example.com");
    EXPECT_EQ(claims["email_verified"], true);
    EXPECT_EQ(claims["name"], "Dev User");
    EXPECT_EQ(claims["picture"], base + "/photos/dev-user.png");
    EXPECT_EQ(claims["nonce"], "nonce-456");
    // The difference does not depend on the clock: a token issued at 1000 must expire at 4600, in
    // step with expires_in above. The next check ties the expiry to the present.
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    EXPECT_GT(claims["exp"].get<std::int64_t>(), now());

    // The access token opens userinfo.
    http.set_bearer_token_auth(tokens["access_token"].get<std::string>());
    const auto info = json(http.Get("/v1/userinfo"));
    EXPECT_EQ(info["sub"], "100000000000000000001");
    EXPECT_EQ(info["email"], "dev.user@example.com");
}

TEST_F(OidcProviderTest, TokenExchangeRefusesWrongVerifierRedirectOrClient)
{
    struct Row
    {
        const char* what;
        std::string verifier;
        std::string redirectUri;
        std::string clientId;
    };
    // Each row spoils one argument and keeps the rest valid. The first verifier is 43 characters,
    // the shortest PKCE allows, so it is refused for not matching, while the second is refused
    // with only five.
    const std::vector<Row> rows{
        {"wrong verifier", std::string(43, 'a'), kRedirectUri, kClientId},
        {"verifier too short", "short", kRedirectUri, kClientId},
        {"wrong redirect", kVerifier, "com.googleusercontent.apps.other:/oauthredirect", kClientId},
        {"wrong client", kVerifier, kRedirectUri, "other-client"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row needs a fresh code. With a shared one, the later rows would be refused because
        // the code was spent, whatever their own argument was.
        const std::string code = authorize(http, authorizeParams()).query.at("code");
        const auto refused = exchangeCode(http, code, row.verifier, row.redirectUri, row.clientId);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_EQ(json(refused)["error"], "invalid_grant");
        EXPECT_FALSE(json(refused).value("error_description", "").empty());
        // A refused exchange uses the code up: the right verifier no longer helps.
        const auto retried = exchangeCode(http, code);
        // The default arguments are the valid ones, so only the earlier refusal can explain this
        // 400.
        EXPECT_EQ(retried->status, 400);
    }
}

TEST_F(OidcProviderTest, CodeWorksOnceAndUnknownCodesAreRefused)
{
    const std::string code = authorize(http, authorizeParams()).query.at("code");
    EXPECT_EQ(exchangeCode(http, code)->status, 200);
    const auto again = exchangeCode(http, code);
    EXPECT_EQ(again->status, 400);
    EXPECT_EQ(json(again)["error"], "invalid_grant");
    // A code that was never issued gets the same error as a spent one.
    EXPECT_EQ(json(exchangeCode(http, "4/0made-up"))["error"], "invalid_grant");

    // The client is a known one, which leaves the grant type as the reason for the refusal.
    const auto noGrant = http.Post("/token", httplib::Params{{"client_id", kClientId}, {"grant_type", "password"}});
    EXPECT_EQ(noGrant->status, 400);
    EXPECT_EQ(json(noGrant)["error"], "unsupported_grant_type");
}

// Without a known client and redirect URI the answer is an error page; once
// both are known every error goes back to the client by redirect, with its state.
TEST_F(OidcProviderTest, AuthorizeRefusesIncompleteOrUnsafeRequests)
{
    struct Row
    {
        const char* what;
        // The single parameter this row changes or leaves out.
        const char* param;
        std::optional<std::string> value; // nothing: parameter left out
        const char* error;
        // False for an error page with status 400, true for a 302 back to the client.
        bool redirected;
    };
    // The first three rows damage the client or the redirect URI, so there is nowhere to send the
    // error. The others leave both intact. "plain challenge" keeps the challenge and changes only
    // its method.
    const std::vector<Row> rows{
        {"no client", "client_id", std::nullopt, "invalid_request", false},
        {"no redirect", "redirect_uri", std::nullopt, "invalid_request", false},
        {"redirect without scheme", "redirect_uri", "oauthredirect", "invalid_request", false},
        {"implicit flow", "response_type", "token", "unsupported_response_type", true},
        {"no scope", "scope", std::nullopt, "invalid_request", true},
        {"no openid", "scope", "profile email", "invalid_scope", true},
        {"no challenge", "code_challenge", std::nullopt, "invalid_request", true},
        {"plain challenge", "code_challenge_method", "plain", "invalid_request", true},
        {"malformed challenge", "code_challenge", "abc", "invalid_request", true},
        {"malformed max_age", "max_age", "an hour", "invalid_request", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken anew for each row, so that one row's change cannot leak into the next.
        auto params = authorizeParams();
        if (row.value)
            params[row.param] = *row.value;
        else
            params.erase(row.param);
        const auto answer = authorize(http, params);
        if (!row.redirected) {
            EXPECT_EQ(answer.status, 400);
            EXPECT_TRUE(answer.location.empty());
            continue;
        }
        EXPECT_EQ(answer.status, 302);
        EXPECT_EQ(answer.location.rfind(std::string(kRedirectUri) + "?", 0), 0u) << answer.location;
        // A mutable copy, because operator[] adds an empty entry when the key is missing. An
        // absent description is therefore caught by the search for a space, not by the map
        // comparison after it, which would then find an empty string on both sides.
        auto query = answer.query;
        const std::string description = query["error_description"];
        EXPECT_NE(description.find(' '), std::string::npos) << "a readable sentence: " << description;
        // Comparing the whole map also rules out extra parameters, above all a code sent along
        // with the error.
        EXPECT_EQ(query, (std::map<std::string, std::string>{{"error", row.error}, {"error_description", description}, {"state", "state-123"}}));
    }
    // Sent without the helper, to read the body: the error page is JSON and names the error as the
    // redirect would.
    const auto result = http.Get("/o/oauth2/v2/auth?response_type=code");
    EXPECT_EQ(json(result)["error"], "invalid_request");

    // Without a state the redirect carries none.
    auto params = authorizeParams();
    params.erase("state");
    // Makes an error that is answered by redirect, as in the "implicit flow" row, so there is a
    // query in which a state could appear.
    params["response_type"] = "token";
    EXPECT_FALSE(authorize(http, params).query.contains("state"));
}

// A parameter given twice gets no code for either value: without one client,
// redirect URI and state the answer is an error page, else an error by redirect.
TEST_F(OidcProviderTest, AuthorizeRefusesARepeatedParameter)
{
    // The flag tells whether the error comes back by redirect. It is false for the three
    // parameters that decide where the answer goes and which state it carries.
    const std::vector<std::pair<std::string, bool>> rows{
        {"client_id", false}, {"redirect_uri", false}, {"state", false},
        {"scope", true}, {"code_challenge", true}, {"response_type", true}, {"nonce", true},
    };
    for (const auto& [param, redirected] : rows) {
        SCOPED_TRACE(param);
        const auto base = authorizeParams();
        // Copied into a list of pairs because a map cannot hold the same name twice.
        std::vector<std::pair<std::string, std::string>> params(base.begin(), base.end());
        // The second value is one the endpoint would take on its own.
        const std::string second = param == "code_challenge" ? std::string(kVerifier) : param == "response_type" ? "code" : "other";
        // The second redirect URI is the first with a "2" appended, so the two differ and the
        // server has no single target.
        params.emplace_back(param, param == "redirect_uri" ? std::string(kRedirectUri) + "2" : second);
        const auto answer = authorize(http, params);
        EXPECT_FALSE(answer.query.contains("code")) << answer.location;
        if (!redirected) {
            EXPECT_EQ(answer.status, 400);
            EXPECT_TRUE(answer.location.empty()) << answer.location;
            continue;
        }
        EXPECT_EQ(answer.status, 302);
        EXPECT_EQ(answer.location.rfind(std::string(kRedirectUri) + "?", 0), 0u) << answer.location;
        // The description must name the repeated parameter, for example "Duplicate parameter:
        // scope", and the state still comes back because it was given once.
        EXPECT_EQ(answer.query, (std::map<std::string, std::string>{
                                    {"error", "invalid_request"}, {"error_description", "Duplicate parameter: " + param}, {"state", "state-123"}}));
    }
}

TEST_F(OidcProviderTest, ChosenUserSignsInAndMayHaveNoEmail)
{
    const nlohmann::json user{{"sub", "200000000000000000002"}, {"email", nullptr}, {"name", "Nomail Person"}, {"picture", nullptr}};
    // Has to come before the sign-in, and is asserted because the default user would otherwise
    // sign in and the checks below would mislead.
    ASSERT_EQ(postJson(http, "/__control/next-user", user)->status, 200);
    const auto claims = decodeJwt(googleTokens(http)["id_token"])->claims;
    EXPECT_EQ(claims["sub"], "200000000000000000002");
    EXPECT_EQ(claims["name"], "Nomail Person");
    // A null in the chosen user must lead to a missing claim. A claim that is present with the
    // value null would still count as contained and fail.
    EXPECT_FALSE(claims.contains("email"));
    EXPECT_FALSE(claims.contains("email_verified"));
    EXPECT_FALSE(claims.contains("picture"));
}

TEST_F(OidcProviderTest, EmailClaimNeedsTheEmailScope)
{
    auto params = authorizeParams();
    // Drops only the email scope. The default user does have an address, so its absence from the
    // token comes from the scope alone.
    params["scope"] = "openid profile";
    const auto tokens = json(exchangeCode(http, authorize(http, params).query.at("code")));
    const auto claims = decodeJwt(tokens["id_token"])->claims;
    EXPECT_FALSE(claims.contains("email"));
    EXPECT_EQ(claims["name"], "Dev User");
}

// A relying party that asks for a recent sign-in refuses an ID token that does not say when it was.
TEST_F(OidcProviderTest, AMaxAgeRequestGetsTheSignInTimeInItsIdToken)
{
    // An age of zero counts as a request too: the claim depends on whether max_age was given, not
    // on its size.
    for (const std::optional<std::string> maxAge : {std::optional<std::string>("0"), std::optional<std::string>("3600"),
                                                     std::optional<std::string>()}) {
        SCOPED_TRACE(maxAge.value_or("no max_age"));
        auto params = authorizeParams();
        if (maxAge)
            params["max_age"] = *maxAge;
        // Read before authorizing, to give a lower bound for the sign-in time. The checks below
        // then require before <= auth_time <= iat, for example 1000, 1000 and 1001.
        const std::int64_t before = now();
        const auto claims = decodeJwt(json(exchangeCode(http, authorize(http, params).query.at("code")))["id_token"])->claims;
        // Checks both directions at once, and stops the test before a missing claim is read from
        // the const object.
        ASSERT_EQ(claims.contains("auth_time"), maxAge.has_value());
        if (maxAge) {
            EXPECT_GE(claims["auth_time"].get<std::int64_t>(), before);
            EXPECT_LE(claims["auth_time"].get<std::int64_t>(), claims["iat"].get<std::int64_t>());
        }
    }
}

TEST_F(OidcProviderTest, RefreshTokenGivesNewIdTokenForTheSameClientOnly)
{
    const auto tokens = googleTokens(http);
    const httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", tokens["refresh_token"]}, {"client_id", kClientId}};
    const auto refreshed = http.Post("/token", form);
    ASSERT_EQ(refreshed->status, 200) << refreshed->body;
    const auto answer = json(refreshed);
    EXPECT_TRUE(verifiesWith(answer["id_token"], providerKeys()));
    EXPECT_EQ(decodeJwt(answer["id_token"])->claims["sub"], "100000000000000000001");
    // The nonce belongs to one authorization request, and a refresh has none.
    EXPECT_FALSE(decodeJwt(answer["id_token"])->claims.contains("nonce"));
    EXPECT_NE(answer["access_token"], tokens["access_token"]);

    // The same refresh token as above, now presented under another client id.
    const auto otherClient = http.Post("/token", httplib::Params{{"grant_type", "refresh_token"},
                                                                  {"refresh_token", tokens["refresh_token"]},
                                                                  {"client_id", "other-client"}});
    EXPECT_EQ(json(otherClient)["error"], "invalid_grant");
    const auto unknown = http.Post("/token", httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", "1//nope"}, {"client_id", kClientId}});
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(json(unknown)["error"], "invalid_grant");
}

TEST_F(OidcProviderTest, ClientMayAuthenticateWithBasicHeader)
{
    // Obtained before the credentials are set, so the authorization request does not carry them.
    const std::string code = authorize(http, authorizeParams()).query.at("code");
    http.set_basic_auth(kClientId, "devcloudClientSecret0001");
    // The form leaves out client_id, so the server can learn the client only from the Basic
    // header. The audience checked below shows that it did.
    const auto result = http.Post("/token", httplib::Params{{"grant_type", "authorization_code"}, {"code", code},
                                                            {"redirect_uri", kRedirectUri}, {"code_verifier", kVerifier}});
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(decodeJwt(json(result)["id_token"])->claims["aud"], kClientId);
}

TEST_F(OidcProviderTest, UserinfoRefusesMissingOrUnknownToken)
{
    // Must run before a bearer token is set on http, since that token would go with each later
    // request.
    EXPECT_EQ(http.Get("/v1/userinfo")->status, 401);
    http.set_bearer_token_auth("ya29.unknown");
    const auto result = http.Get("/v1/userinfo");
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(json(result)["error"], "invalid_token");
}

} // namespace
