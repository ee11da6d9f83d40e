#include "DevCloudTestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <regex>

using namespace devcloudtest;

namespace {

class AuthServiceTest : public DevCloudSuite
{
protected:
    static nlohmann::json serviceKeys() { return json(client(*cloud).Get("/securetoken/v1/jwks")); }
    static std::string providerKeyId() { return json(client(*cloud).Get("/oauth2/v3/certs"))["keys"][0]["kid"]; }
    static std::string providerKeyFile() { return cloud->dataDir().toStdString() + "/oidc-signing-key.pem"; }

    void chooseUser(const nlohmann::json& user) { ASSERT_EQ(postJson(http, "/__control/next-user", user)->status, 200); }
};

TEST_F(AuthServiceTest, SignInWithGoogleTokenAnswersUserAndServiceIdToken)
{
    const auto googleIdToken = googleTokens(http)["id_token"].get<std::string>();
    const auto result = signInWithIdp(http, googleIdToken);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto user = json(result);
    const std::string uid = user["localId"];
    EXPECT_TRUE(std::regex_match(uid, std::regex("[A-Za-z0-9]{28}"))) << uid;
    EXPECT_EQ(user["email"], "dev.user@example.com");
    EXPECT_EQ(user["emailVerified"], true);
    EXPECT_EQ(user["displayName"], "Dev User");
    EXPECT_EQ(user["photoUrl"], cloud->baseUrl().toStdString() + "/photos/dev-user.png");
    EXPECT_EQ(user["providerId"], "google.com");
    EXPECT_EQ(user["federatedId"], "https://accounts.google.com/100000000000000000001");
    EXPECT_EQ(user["expiresIn"], "3600");
    EXPECT_EQ(user["kind"], "identitytoolkit#VerifyAssertionResponse");
    EXPECT_FALSE(user.value("refreshToken", "").empty());

    const std::string idToken = user["idToken"];
    EXPECT_TRUE(verifiesWith(idToken, serviceKeys()));
    // The service signs with its own key, not the provider's.
    EXPECT_FALSE(verifiesWith(idToken, json(http.Get("/oauth2/v3/certs"))));
    const auto claims = decodeJwt(idToken)->claims;
    EXPECT_EQ(claims["iss"], std::string("https://securetoken.google.com/") + kProjectId);
    EXPECT_EQ(claims["aud"], kProjectId);
    EXPECT_EQ(claims["sub"], uid);
    EXPECT_EQ(claims["user_id"], uid);
    EXPECT_EQ(claims["email"], "dev.user@example.com");
    EXPECT_EQ(claims["email_verified"], true);
    EXPECT_EQ(claims["name"], "Dev User");
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    EXPECT_TRUE(claims.contains("auth_time"));
    EXPECT_EQ(claims["firebase"]["sign_in_provider"], "google.com");
    EXPECT_EQ(claims["firebase"]["identities"]["google.com"], nlohmann::json({"100000000000000000001"}));
}

TEST_F(AuthServiceTest, GoogleAccountKeepsItsUidAndOthersGetTheirOwn)
{
    const auto first = signedInUser(http);
    const auto second = signedInUser(http);
    EXPECT_EQ(first["localId"], second["localId"]);
    EXPECT_EQ(second["isNewUser"], false);

    chooseUser({{"sub", "300000000000000000003"}, {"email", "other@example.com"}, {"name", "Other"}});
    const auto other = signedInUser(http);
    EXPECT_NE(other["localId"], first["localId"]);
    EXPECT_EQ(other["isNewUser"], true);
}

TEST_F(AuthServiceTest, UserWithoutEmailSignsInWithoutOne)
{
    chooseUser({{"sub", "400000000000000000004"}, {"email", nullptr}, {"name", "No Mail"}});
    const auto user = signedInUser(http);
    EXPECT_FALSE(user.contains("email"));
    EXPECT_EQ(user["displayName"], "No Mail");
    const auto claims = decodeJwt(user["idToken"])->claims;
    EXPECT_FALSE(claims.contains("email"));
    EXPECT_FALSE(claims["firebase"]["identities"].contains("email"));
}

TEST_F(AuthServiceTest, SignInRefusesBadKeysAndTokensInTheServiceErrorFormat)
{
    const std::string good = googleTokens(http)["id_token"];
    std::string tampered = good;
    tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
    const nlohmann::json base{{"sub", "100000000000000000001"}, {"aud", kClientId}, {"iat", now() - 7200}};
    auto expired = base;
    expired["iss"] = cloud->baseUrl().toStdString();
    expired["exp"] = now() - 3600;
    auto foreignIssuer = base;
    foreignIssuer["iss"] = "https://accounts.example.org";
    foreignIssuer["exp"] = now() + 3600;

    struct Row
    {
        const char* what;
        std::function<httplib::Result()> request;
        int status;
        std::string messagePrefix;
    };
    const std::vector<Row> rows{
        {"wrong API key", [&] { return signInWithIdp(http, good, "AIzaWrong"); }, 400, "API key not valid"},
        {"no API key", [&] { return postJson(http, "/identitytoolkit/v1/accounts:signInWithIdp", {{"postBody", "id_token=" + good + "&providerId=google.com"}, {"requestUri", "http://localhost"}}); }, 403, "Method doesn't allow unregistered callers"},
        {"tampered token", [&] { return signInWithIdp(http, tampered); }, 400, "INVALID_IDP_RESPONSE"},
        {"not a token", [&] { return signInWithIdp(http, "abc.def"); }, 400, "INVALID_IDP_RESPONSE"},
        {"expired token", [&] { return signInWithIdp(http, signJwt(expired, providerKeyFile(), providerKeyId())); }, 400, "INVALID_IDP_RESPONSE"},
        {"foreign issuer", [&] { return signInWithIdp(http, signJwt(foreignIssuer, providerKeyFile(), providerKeyId())); }, 400, "INVALID_IDP_RESPONSE"},
        {"other provider", [&] { return postJson(http, std::string("/identitytoolkit/v1/accounts:signInWithIdp?key=") + kApiKey, {{"postBody", "id_token=" + good + "&providerId=facebook.com"}, {"requestUri", "http://localhost"}}); }, 400, "INVALID_PROVIDER_ID"},
        {"no request URI", [&] { return postJson(http, std::string("/identitytoolkit/v1/accounts:signInWithIdp?key=") + kApiKey, {{"postBody", "id_token=" + good + "&providerId=google.com"}}); }, 400, "MISSING_REQUEST_URI"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto result = row.request();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
        const auto error = json(result)["error"];
        EXPECT_EQ(error["code"], row.status);
        EXPECT_EQ(error["message"].get<std::string>().rfind(row.messagePrefix, 0), 0u) << error["message"];
        EXPECT_EQ(error["errors"][0]["domain"], "global");
    }
}

TEST_F(AuthServiceTest, RefreshTokenGivesNewIdTokenForTheUser)
{
    const auto user = signedInUser(http);
    const httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", user["refreshToken"]}};
    const auto result = http.Post(std::string("/securetoken/v1/token?key=") + kApiKey, form);
    ASSERT_EQ(result->status, 200) << result->body;
    const auto answer = json(result);
    EXPECT_EQ(answer["user_id"], user["localId"]);
    // The service names the project by its number here.
    EXPECT_TRUE(std::regex_match(answer["project_id"].get<std::string>(), std::regex("[1-9][0-9]{11}"))) << answer["project_id"];
    EXPECT_EQ(answer["token_type"], "Bearer");
    EXPECT_EQ(answer["expires_in"], "3600");
    EXPECT_EQ(answer["refresh_token"], user["refreshToken"]);
    EXPECT_EQ(answer["access_token"], answer["id_token"]);
    EXPECT_TRUE(verifiesWith(answer["id_token"], serviceKeys()));
    EXPECT_EQ(decodeJwt(answer["id_token"])->claims["sub"], user["localId"]);

    const auto unknown = http.Post(std::string("/securetoken/v1/token?key=") + kApiKey,
                                   httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", "AMf-vmadeup"}});
    EXPECT_EQ(unknown->status, 400);
    EXPECT_EQ(json(unknown)["error"]["message"], "INVALID_REFRESH_TOKEN");
    const auto wrongKey = http.Post("/securetoken/v1/token?key=AIzaWrong", form);
    EXPECT_EQ(wrongKey->status, 400);

    // A JSON body is read as JSON, with the fields' either name.
    const std::string path = std::string("/securetoken/v1/token?key=") + kApiKey;
    for (const auto& body : {nlohmann::json{{"grant_type", "refresh_token"}, {"refresh_token", user["refreshToken"]}},
                             nlohmann::json{{"grantType", "refresh_token"}, {"refreshToken", user["refreshToken"]}}}) {
        const auto fromJson = postJson(http, path, body);
        ASSERT_EQ(fromJson->status, 200) << body.dump() << fromJson->body;
        EXPECT_EQ(json(fromJson)["user_id"], user["localId"]);
        EXPECT_EQ(json(fromJson)["project_id"], answer["project_id"]);
    }
    EXPECT_EQ(json(postJson(http, path, {{"grant_type", "refresh_token"}}))["error"]["message"], "MISSING_REFRESH_TOKEN");
    for (const std::string& bad : {std::string("grant_type=refresh_token"), std::string(R"({"grant_type": 1})")}) {
        const auto unreadable = http.Post(path, bad, "application/json");
        EXPECT_EQ(unreadable->status, 400) << bad;
        EXPECT_EQ(json(unreadable)["error"]["status"], "INVALID_ARGUMENT") << bad;
    }
}

// With returnIdpCredential the service refuses some valid credentials in a 200
// answer without a user; the stand-in does so when a test asks.
TEST_F(AuthServiceTest, ARefusalAskedForComesAsAnAnswerWithoutAUser)
{
    chooseUser({{"sub", "500000000000000000005"}, {"email", "taken@example.com"}, {"name", "Taken"}});
    ASSERT_EQ(postJson(http, "/__control/sign-in-refusal", {{"needConfirmation", true}})->status, 200);
    const std::string googleIdToken = googleTokens(http)["id_token"];
    const auto refused = signInWithIdp(http, googleIdToken);
    ASSERT_EQ(refused->status, 200);
    const auto answer = json(refused);
    EXPECT_EQ(answer["needConfirmation"], true);
    EXPECT_EQ(answer["email"], "taken@example.com");
    EXPECT_EQ(answer["federatedId"], "https://accounts.google.com/500000000000000000005");
    EXPECT_EQ(answer["oauthIdToken"], googleIdToken);
    for (const char* member : {"localId", "idToken", "refreshToken", "errorMessage"})
        EXPECT_FALSE(answer.contains(member)) << member;

    ASSERT_EQ(postJson(http, "/__control/sign-in-refusal", {{"errorMessage", "FEDERATED_USER_ID_ALREADY_LINKED"}, {"times", 2}})->status, 200);
    for (int i = 0; i < 2; ++i) {
        const auto linked = json(signInWithIdp(http, googleIdToken));
        EXPECT_EQ(linked["errorMessage"], "FEDERATED_USER_ID_ALREADY_LINKED");
        EXPECT_FALSE(linked.contains("needConfirmation"));
        EXPECT_FALSE(linked.contains("idToken"));
    }
    // Used up: the account is made only now.
    const auto user = json(signInWithIdp(http, googleIdToken));
    EXPECT_EQ(user["isNewUser"], true);
    EXPECT_FALSE(user.value("idToken", "").empty());

    ASSERT_EQ(postJson(http, "/__control/sign-in-refusal", {{"needConfirmation", true}, {"times", 0}})->status, 200);
    EXPECT_EQ(json(signInWithIdp(http, googleIdToken))["needConfirmation"], true);
    EXPECT_EQ(json(signInWithIdp(http, googleIdToken))["needConfirmation"], true);
    http.Post("/__control/reset");
    EXPECT_FALSE(json(signInWithIdp(http, googleIdToken)).contains("needConfirmation"));
}

TEST_F(AuthServiceTest, AcceptsTheProjectAndKeyOfTheBundledSettingsByDefault)
{
    QFile file(QStringLiteral(QUILLMERE_SOURCE_DIR "/resources/settings/hosted-services.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    const std::string apiKey = settings["API_KEY"].toString().toStdString();
    const std::string projectId = settings["PROJECT_ID"].toString().toStdString();
    EXPECT_EQ(settings["CLIENT_ID"].toString().toStdString(), kClientId);

    const auto result = signInWithIdp(http, googleTokens(http)["id_token"], apiKey);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(decodeJwt(json(result)["idToken"])->claims["aud"], projectId);
}

TEST(AuthServiceOptionsTest, ProjectAndApiKeyComeFromOptions)
{
    DevCloudProcess cloud({"--project-id", "other-project", "--api-key", "AIzaOtherKey"});
    auto http = client(cloud);
    const std::string googleIdToken = googleTokens(http)["id_token"];
    EXPECT_EQ(signInWithIdp(http, googleIdToken)->status, 400);
    const auto result = signInWithIdp(http, googleIdToken, "AIzaOtherKey");
    ASSERT_EQ(result->status, 200) << result->body;
    const auto claims = decodeJwt(json(result)["idToken"])->claims;
    EXPECT_EQ(claims["aud"], "other-project");
    EXPECT_EQ(claims["iss"], "https://securetoken.google.com/other-project");

    // The project's number, not its id, and not the bundled project's.
    const auto refreshed = json(http.Post("/securetoken/v1/token?key=AIzaOtherKey",
                                          httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", json(result)["refreshToken"]}}));
    const std::string number = refreshed["project_id"];
    EXPECT_TRUE(std::regex_match(number, std::regex("[1-9][0-9]{11}"))) << number;
    cloud.restart();
    const auto again = json(http.Post("/securetoken/v1/token?key=AIzaOtherKey",
                                      httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", json(result)["refreshToken"]}}));
    EXPECT_EQ(again["project_id"], number) << "the same after a restart";
}

} // namespace
