/*
 * Runs the development cloud as a real process and checks what shows only from outside: state that
 * outlives a restart, printed output, behaviour under many open connections, refused command lines
 * and the settings written for the program. The tests start their own processes and share no
 * server. DevCloudProcess handles start, restart and stop, while two tests use QProcess directly
 * because they need the raw output or exit code. The load tests keep their connections open until
 * the request under test has been answered.
 */
#include "DevCloudTestSupport.h"

#include "platform/InstallationSettings.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace devcloudtest;

namespace {

TEST(DevCloudProcessTest, RestartKeepsPortDataAndKeys)
{
    DevCloudProcess cloud;
    auto http = client(cloud);
    // Both key sets are taken before the restart, since tokens signed earlier verify afterwards
    // only if the keys are the same.
    const auto providerKeys = json(http.Get("/oauth2/v3/certs"));
    const auto serviceKeys = json(http.Get("/securetoken/v1/jwks"));
    const auto googleRefresh = googleTokens(http)["refresh_token"].get<std::string>();
    const auto user = signedInUser(http);
    const std::string idToken = user["idToken"];
    const nlohmann::json interval{{"task", "kept"}, {"user_id", user["localId"]}};
    // The service answers a POST with the generated child id under "name", which is used after the
    // restart to find the record again.
    const std::string childId = json(http.Post("/rtdb/intervals.json?auth=" + idToken, interval.dump(), "application/json"))["name"];
    // The answer is not looked at here; a lost entry shows up in the feedback check after the
    // restart.
    http.Post("/api/mac_feedback.php", "feedback=kept&suggestions=&email=a%40b.c", "application/x-www-form-urlencoded");

    const QString baseUrl = cloud.baseUrl();
    cloud.restart();
    ASSERT_TRUE(cloud.isRunning());
    EXPECT_EQ(cloud.baseUrl(), baseUrl);

    auto again = client(cloud);
    EXPECT_EQ(json(again.Get("/oauth2/v3/certs")), providerKeys);
    EXPECT_EQ(json(again.Get("/securetoken/v1/jwks")), serviceKeys);
    // Tokens issued before the restart still hold.
    EXPECT_EQ(json(again.Get("/__control/rtdb?path=intervals/" + childId)), interval);
    EXPECT_EQ(again.Post("/rtdb/intervals.json?auth=" + idToken, interval.dump(), "application/json")->status, 200);
    const auto refreshed = again.Post(std::string("/securetoken/v1/token?key=") + kApiKey,
                                      httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", user["refreshToken"]}});
    EXPECT_EQ(json(refreshed)["user_id"], user["localId"]);
    const auto googleRefreshed = again.Post("/token", httplib::Params{{"grant_type", "refresh_token"}, {"refresh_token", googleRefresh}, {"client_id", kClientId}});
    EXPECT_EQ(googleRefreshed->status, 200);
    // Signing in again must find the stored account; a newly made one would have another id.
    EXPECT_EQ(signedInUser(again)["localId"], user["localId"]);
    EXPECT_EQ(json(again.Get("/__control/feedback")).back()["feedback"], "kept");

    EXPECT_EQ(cloud.stop(), 0);
    EXPECT_FALSE(cloud.isRunning());
}

TEST(DevCloudProcessTest, NothingSecretIsPrinted)
{
    QTemporaryDir data;
    QProcess process;
    // Port 0 lets the system choose a free port, which the test then learns from the first line
    // printed.
    process.start(DevCloudProcess::executablePath(), {"--port", "0", "--data", data.path()});
    ASSERT_TRUE(process.waitForReadyRead(15000));
    // Reading the line also takes it out of the buffer, so the check at the end sees only what was
    // printed after it.
    const QString first = QString::fromUtf8(process.readLine()).trimmed();
    ASSERT_TRUE(first.startsWith("listening on http://127.0.0.1:"));
    httplib::Client http("127.0.0.1", first.section(':', -1).toInt());
    // A full sign-in makes the server handle tokens, which gives it something secret that it could
    // print.
    const auto user = signedInUser(http);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
}

// Peers that connect and then say nothing cannot hold every worker: the
// service still answers everyone else.
TEST(DevCloudProcessTest, IdleConnectionsDoNotStarveTheService)
{
    DevCloudProcess cloud;
    std::vector<int> idle;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(cloud.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 300; ++i) {
        // Not waiting for each to be accepted: the peers come all at once.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        // A non-blocking connect may still be in progress, and such a peer simply stays silent. Of
        // those connected at once, the odd ones send 44 bytes of a request without the blank line
        // that ends the headers. MSG_NOSIGNAL keeps a closed peer from killing the test with
        // SIGPIPE.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && i % 2)
            ::send(fd, "GET /privacy_policy.html HTTP/1.1\r\nHost: x\r\n", 44, MSG_NOSIGNAL); // never finished
        idle.push_back(fd);
    }
    auto http = client(cloud);
    // Bounds the wait, so a starved service gives an empty result instead of hanging the test.
    http.set_read_timeout(std::chrono::seconds(20));
    const auto page = http.Get("/privacy_policy.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Closed only now, since closing them earlier would relieve the server before it had answered.
    for (int fd : idle)
        ::close(fd);
}

// Long polls hold a worker each while they wait: many at once still leave the
// service free to take the upload that answers them all.
TEST(DevCloudProcessTest, ManyLongPollsWaitWhileTheServiceServesOthers)
{
    DevCloudProcess cloud;
    auto http = client(cloud);
    const auto user = signedInUser(http);
    const auto login = postJson(http, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                {{"token", user["idToken"]}});
    ASSERT_EQ(login->status, 200) << login->body;
    const httplib::Headers session{{"Authorization", "Bearer " + json(login)["access_token"].get<std::string>()}};
    const std::string changes = "/api/sync/v1/app/quillmere-dev/changes?partition=dev.user%40example.com";

    constexpr int kPolls = 48;
    // Sized in advance, and each thread writes only its own element, so no lock is needed. A poll
    // that hears no version leaves -1.
    std::vector<std::int64_t> heard(kPolls, -1);
    std::vector<std::thread> polls;
    for (int i = 0; i < kPolls; ++i) {
        // The index is captured by value because the loop goes on changing i while the threads
        // run.
        polls.emplace_back([&, i] {
            auto poll = client(cloud);
            // Longer than the 30 seconds the server is asked to wait, so the client does not give
            // up first.
            poll.set_read_timeout(std::chrono::seconds(60));
            heard[std::size_t(i)] = json(poll.Get(changes + "&since=0&wait=30", session)).value("version", -1);
        });
    }
    // An upload that came too early would already be stored when a late poll asked for changes
    // since 0, and that poll would be answered without waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the polls are waiting by now
    const auto upload = http.Post(changes, session,
                                  R"({"client":"polls","changes":[{"class":"QMProject","op":"delete","time":1,"key":"000000000000000000000001"}]})",
                                  "application/json");
    // Joined before the assertions: a failed one returns from the test, and destroying a joinable
    // thread ends the whole program.
    for (auto& poll : polls)
        poll.join();
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->status, 200) << upload->body;
    const std::int64_t version = json(upload)["version"];
    for (int i = 0; i < kPolls; ++i)
        EXPECT_EQ(heard[std::size_t(i)], version) << "poll " << i;
}

TEST(DevCloudProcessTest, BadCommandLinesAreRefusedWithUsage)
{
    QTemporaryDir data;
    // In turn: no data directory, a port above 65535, an unknown option, and an option without its
    // value.
    const std::vector<QStringList> rows{
        {"--port", "0"},
        {"--port", "70000", "--data", data.path()},
        {"--data", data.path(), "--bogus"},
        {"--data"},
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess process;
        process.start(DevCloudProcess::executablePath(), arguments);
        // A server that accepted the arguments would keep running, so this wait would time out and
        // fail.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().contains("usage:"));
    }
}

TEST(DevCloudProcessTest, UserSettingsPointTheProgramAtTheServer)
{
    DevCloudProcess cloud;
    // Written before the two settings objects are made, so the values are in place whenever those
    // read them.
    cloud.writeUserSettings();
    const platform::InstallationSettings hosted("hosted-services.json");
    const platform::InstallationSettings installation("installation.json");
    EXPECT_EQ(hosted.string("AUTH_HOST"), cloud.baseUrl() + "/identitytoolkit");
    EXPECT_EQ(hosted.string("SECURE_TOKEN_HOST"), cloud.baseUrl() + "/securetoken");
    EXPECT_EQ(hosted.string("DATABASE_URL"), cloud.baseUrl() + "/rtdb");
    EXPECT_EQ(hosted.string("API_KEY"), kApiKey);
    EXPECT_EQ(installation.string("oauthIssuer"), cloud.baseUrl());
    EXPECT_EQ(installation.string("webServerHost"), cloud.baseUrl());
    EXPECT_EQ(installation.string("updateFeed"), cloud.baseUrl() + "/appcast.xml");
}

} // namespace
