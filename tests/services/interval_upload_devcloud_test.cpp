#include "TimerEngineFixture.h"
#include "cloud/HostedAuthClient.h"
#include "cloud/RealtimeDatabaseClient.h"
#include "platform/Console.h"
#include "support/DevCloudProcess.h"
#include "support/FakeSecretStore.h"
#include "support/WaitFor.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

const QString kClientId = "000000000000-quillmeredev.apps.googleusercontent.com";
const QString kRedirectUri = "com.googleusercontent.apps.000000000000-quillmeredev:/oauthredirect";
// A PKCE verifier and its S256 challenge.
const QString kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const QString kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The engine uploading through the real hosted clients to a stand-in of the
// services, with a user signed in there through its Google-like provider.
// Runs again under other TZ settings (tests.cmake).
class IntervalUploadDevCloudTest : public TimerEngineTest
{
protected:
    void SetUp() override
    {
        TimerEngineTest::SetUp();
        cloud = std::make_unique<DevCloudProcess>();
        const QString base = cloud->baseUrl();
        hosted = std::make_unique<cloud::HostedAuthClient>(
            cloud::HostedAuthSettings{"AIzaSyQuillmereDevCloudLocalKey00000000", QUrl(base + "/identitytoolkit"),
                                      QUrl(base + "/securetoken"), "quillmere-dev"},
            std::make_unique<testsupport::FakeSecretStore>(), "quillmere-test-user");
        ASSERT_TRUE(testsupport::waitFor([&] { return hosted->hasRestoredUser(); }));
        signIn();
        database = std::make_unique<cloud::RealtimeDatabaseClient>(
            QUrl(base + "/rtdb"), [this]() -> cloud::HostedAuth& { return *hosted; });

        auto env = engine->environment();
        env.auth = [this]() -> cloud::HostedAuth& { return *hosted; };
        env.database = [this]() -> cloud::RealtimeDatabase& { return *database; };
        engine = std::make_unique<PomodoroTimerManager>(env);
        engine->setupStatusItem();
    }

    void TearDown() override
    {
        engine.reset();
        database.reset();
        hosted.reset();
        cloud.reset();
    }

    // Authorizes at the provider, exchanges the code, and signs in with the tokens.
    void signIn()
    {
        QNetworkAccessManager network;
        QUrl authorize(cloud->baseUrl() + "/o/oauth2/v2/auth");
        authorize.setQuery(QUrlQuery{{"response_type", "code"},     {"client_id", kClientId},
                                     {"redirect_uri", kRedirectUri}, {"scope", "openid email profile"},
                                     {"state", "s1"},                {"code_challenge", kChallenge},
                                     {"code_challenge_method", "S256"}});
        QNetworkRequest request(authorize);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        ASSERT_TRUE(testsupport::waitFor([&] { return reply->isFinished(); }));
        const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
        const QString code = QUrlQuery(location).queryItemValue("code");
        ASSERT_FALSE(code.isEmpty()) << reply->rawHeader("Location").toStdString();

        QNetworkRequest tokenRequest(QUrl(cloud->baseUrl() + "/token"));
        tokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QUrlQuery form{{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", kRedirectUri},
                       {"code_verifier", kVerifier},       {"client_id", kClientId}};
        std::unique_ptr<QNetworkReply> tokens(network.post(tokenRequest, form.toString(QUrl::FullyEncoded).toUtf8()));
        ASSERT_TRUE(testsupport::waitFor([&] { return tokens->isFinished(); }));
        const QJsonObject answer = QJsonDocument::fromJson(tokens->readAll()).object();
        ASSERT_TRUE(answer.contains("id_token"));

        std::optional<std::optional<QString>> result;
        hosted->signIn(cloud::GoogleCredential{answer["id_token"].toString(), answer["access_token"].toString()},
                       [&](std::optional<QString> error) { result = error; });
        ASSERT_TRUE(testsupport::waitFor([&] { return result.has_value(); }));
        ASSERT_EQ(*result, std::nullopt);
        ASSERT_TRUE(hosted->currentUser().has_value());
    }

    // What the stand-in holds under "intervals" (no client may read them back).
    QJsonObject storedIntervals()
    {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(cloud->baseUrl() + "/__control/rtdb?path=intervals"))));
        EXPECT_TRUE(testsupport::waitFor([&] { return reply->isFinished(); }));
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    std::unique_ptr<DevCloudProcess> cloud;
    std::unique_ptr<cloud::HostedAuthClient> hosted;
    std::unique_ptr<cloud::RealtimeDatabaseClient> database;
};

TEST_F(IntervalUploadDevCloudTest, AnEndedIntervalIsWrittenUnderIntervalsAndReadsBack)
{
    store->settings->work_interval = 1;
    store->settings->isSubmitLeaderboard = false;
    startTask("Write report");
    engine->pauseTimer();
    engine->resumeTimer();
    platform::Console::Capture console;
    finishInterval();
    ASSERT_TRUE(testsupport::waitFor([&] { return console.contains("Interval synced to the realtime database."); }))
        << console.lines().join("\n").toStdString();

    const QJsonObject intervals = storedIntervals();
    ASSERT_EQ(intervals.size(), 1);
    const QString key = intervals.keys().first();
    EXPECT_EQ(key.size(), 20);
    const QJsonObject record = intervals[key].toObject();
    QStringList keys = record.keys();
    keys.sort();
    EXPECT_EQ(keys, QStringList({"click_pause", "isDisplayLeaderboard", "local_date", "local_time", "local_zone",
                                 "task", "timestamp", "user_id", "utc_offset", "working_interval"}));

    const QDateTime now = clock.now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    EXPECT_EQ(record["task"].toString(), "Write report");
    EXPECT_EQ(record["user_id"].toString(), hosted->currentUser()->uid);
    EXPECT_EQ(record["timestamp"].toString(), QString::number(now.toMSecsSinceEpoch()));
    EXPECT_EQ(record["local_time"].toString(), now.toTimeZone(zone).toString("dd/MM/yyyy"));
    EXPECT_EQ(record["local_date"].toString(), now.toTimeZone(zone).toString("HH:mm"));
    EXPECT_EQ(record["local_zone"].toString(), QString::fromUtf8(zone.id()));
    EXPECT_DOUBLE_EQ(record["utc_offset"].toDouble(), zone.offsetFromUtc(now) / 3600.0);
    EXPECT_EQ(record["working_interval"].toInteger(), 1);
    EXPECT_EQ(record["isDisplayLeaderboard"].toBool(true), false);
    EXPECT_EQ(record["click_pause"].toInteger(-1), 0);
    const QByteArray tz = qgetenv("TZ");
    if (tz == "Asia/Kolkata")
        EXPECT_EQ(record["local_date"].toString(), "14:31"); // 09:01 UTC + 5:30
    else if (tz == "America/Sao_Paulo")
        EXPECT_EQ(record["local_date"].toString(), "06:01"); // 09:01 UTC - 3:00

    // The break's end adds a second record with the work length.
    engine->resumeTimer();
    finishInterval();
    ASSERT_TRUE(testsupport::waitFor([&] { return storedIntervals().size() == 2; }));
}

TEST_F(IntervalUploadDevCloudTest, AfterSignOutNothingMoreIsWritten)
{
    ASSERT_EQ(hosted->signOut(), std::nullopt);
    store->settings->work_interval = 1;
    startTask("Write report");
    platform::Console::Capture console;
    finishInterval();
    EXPECT_TRUE(console.contains("No user is currently logged in."));
    testsupport::spin(200);

    // Read without a token: the control call of the stand-in.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(cloud->baseUrl() + "/__control/rtdb?path=intervals"))));
    ASSERT_TRUE(testsupport::waitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll().trimmed(), "null");
}

} // namespace
