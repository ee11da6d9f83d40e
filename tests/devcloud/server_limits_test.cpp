#include "DevCloudTestSupport.h"

#include "HttpServer.h"
#include "HttpUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace devcloudtest;
using namespace std::chrono_literals;

namespace {

// Three routes: a page, one that takes a body and tells its size, and one
// that takes a body and holds it until the test lets it go.
class EchoService final : public devcloud::Service
{
public:
    void addRoutes(devcloud::Router& router) override
    {
        router.get("/page", [](const auto&, auto& res) { res.set_content("page", "text/plain"); });
        router.post("/echo", [](const auto& req, auto& res) { res.set_content(std::to_string(req.body.size()), "text/plain"); });
        router.post("/hold", [this](const auto&, auto& res) {
            std::unique_lock lock(m_mutex);
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_holding; });
            res.set_content("held", "text/plain");
        });
    }
    // Whether a request is held (within a time that only a fault exceeds).
    bool awaitHolding()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_holding; });
    }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
};

// The server in this process, with limits of the test's choosing.
class ServerWithLimits
{
public:
    explicit ServerWithLimits(devcloud::ServerLimits limits) : m_server(m_failures, limits)
    {
        m_server.add(m_echo);
        m_port = m_server.bind(0);
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~ServerWithLimits()
    {
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    EchoService& echo() { return m_echo; }
    httplib::Client client() const
    {
        httplib::Client http("127.0.0.1", m_port);
        http.set_read_timeout(10s);
        return http;
    }

private:
    devcloud::FailureSchedule m_failures;
    devcloud::HttpServer m_server;
    EchoService m_echo;
    int m_port = 0;
    std::thread m_thread;
};

std::string echoHead(std::size_t length)
{
    return "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

int statusOf(const std::string& answer)
{
    return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

// A JSON list of `count` empty lists: a few bytes that parse into a large form.
std::string emptyLists(std::size_t count)
{
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += i ? ",[]" : "[]";
    return text + "]";
}

} // namespace

// Peers that send their head, or their body, a byte at a time get one
// deadline for each as a whole: the server ends them, and everyone else is
// served meanwhile even when they outnumber the workers.
TEST(ServerLimitsTest, PeersSendingAByteAtATimeAreEndedAndHoldNoWorkerForLong)
{
    devcloud::ServerLimits limits;
    limits.deadlines.head = 500ms;
    limits.deadlines.body = 500ms;
    limits.maxWorkers = 3;
    ServerWithLimits server(limits);

    constexpr int kTricklers = 6;
    std::atomic<bool> stop = false;
    std::vector<int> ended(kTricklers, 0);
    std::vector<std::thread> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        tricklers.emplace_back([&, i] {
            RawConnection connection(server.port());
            // Half of them never finish their head, half never finish their body.
            const bool inBody = i % 2 == 1;
            if (inBody && !connection.send(echoHead(1000)))
                return;
            const std::string slow = inBody ? std::string(1000, 'x') : "GET /page?" + std::string(1000, 'x');
            // Each byte well within the time a single read may wait; 10 s in all at most.
            for (std::size_t at = 0; at < 100 && !stop; ++at) {
                if (!connection.send(slow.substr(at, 1)))
                    break;
                std::this_thread::sleep_for(100ms);
            }
            // A body cut at its deadline is answered 400; a request line gets no answer.
            const std::string answer = connection.answer();
            ended[std::size_t(i)] = (inBody ? statusOf(answer) == 400 : answer.empty()) && connection.endedByServer();
        });
    }
    std::this_thread::sleep_for(200ms); // every trickler holds a worker by now
    auto http = server.client();
    const auto page = http.Get("/page");
    const auto echo = http.Post("/echo", std::string(100, 'x'), "text/plain");
    for (auto& trickler : tricklers)
        trickler.join();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->body, "100");
    for (int i = 0; i < kTricklers; ++i)
        EXPECT_TRUE(ended[std::size_t(i)]) << "trickler " << i;
}

// A connection that has sent nothing holds no worker: with every worker's
// worth of silent peers connected, and more, good requests are answered at
// once while the silent ones stay connected, waiting their turn.
TEST(ServerLimitsTest, SilentConnectionsLeaveTheWorkersToGoodRequests)
{
    devcloud::ServerLimits limits;
    limits.maxWorkers = 2;
    limits.deadlines.idle = 60s; // longer than the client waits for its answers
    ServerWithLimits server(limits);

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(std::make_unique<RawConnection>(server.port()));
    std::this_thread::sleep_for(200ms); // every one is accepted by now

    auto http = server.client();
    for (int round = 0; round < 3; ++round) {
        const auto page = http.Get("/page");
        ASSERT_TRUE(page) << "round " << round;
        EXPECT_EQ(page->status, 200);
        const auto echo = http.Post("/echo", std::string(100, 'x'), "text/plain");
        ASSERT_TRUE(echo) << "round " << round;
        EXPECT_EQ(echo->body, "100");
    }
    // Still connected, and served once they speak.
    for (auto& connection : silent) {
        ASSERT_TRUE(connection->send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(statusOf(connection->answer()), 200);
    }
}

// Connections waiting for a request are bounded: the one that has waited
// longest is closed to make room for a new one.
TEST(ServerLimitsTest, TheLongestWaitingConnectionMakesRoom)
{
    devcloud::ServerLimits limits;
    limits.maxWaitingConnections = 3;
    limits.deadlines.idle = 60s;
    ServerWithLimits server(limits);

    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 5; ++i)
        silent.push_back(std::make_unique<RawConnection>(server.port()));
    // The fourth and the fifth closed the first two.
    EXPECT_TRUE(silent[0]->endedByServer());
    EXPECT_TRUE(silent[1]->endedByServer());
    // A request closes the third, and the others are served in turn.
    auto http = server.client();
    const auto page = http.Get("/page");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(silent[2]->endedByServer());
    for (std::size_t i = 3; i < 5; ++i) {
        ASSERT_TRUE(silent[i]->send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(statusOf(silent[i]->answer()), 200) << "connection " << i;
    }
}

// What a JSON body takes once parsed (many times its bytes for small values)
// is held while its request is handled, in a budget of its own: a body of
// few bytes that parses large waits for room there and is refused with 503
// when there is none, while small ones keep their part; a body whose parsed
// form alone exceeds the budget still goes through when no other is parsed.
TEST(ServerLimitsTest, ParsedFormsShareABudgetOfTheirOwn)
{
    devcloud::ServerLimits limits;
    limits.parseBudgetBytes = 1024 * 1024; // large parsed forms may hold 768 KiB
    limits.budgetWait = 300ms;
    ServerWithLimits server(limits);
    const std::string large = emptyLists(9'000); // 27 KB, about 860 KB parsed
    ASSERT_GT(devcloud::http::parsedJsonBytes(large), limits.parseBudgetBytes / 4 * 3);

    auto http = server.client();
    const auto alone = http.Post("/echo", large, "application/json");
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->status, 200) << "a body the limits take is never too large for the budget";

    std::thread holder([&] {
        auto own = server.client();
        const auto held = own.Post("/hold", large, "application/json");
        EXPECT_TRUE(held && held->status == 200);
    });
    if (!server.echo().awaitHolding()) {
        holder.join();
        FAIL() << "the held request was not let in";
    }
    const auto refused = http.Post("/echo", large, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    const auto small = http.Post("/echo", emptyLists(100), "application/json");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);

    server.echo().letGo();
    holder.join();
    const auto again = http.Post("/echo", large, "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

// Bodies being read at once share one budget: a large body that would exceed
// it waits, then is read, dropped and refused with 503 and Retry-After; small bodies keep a part
// of the budget that large ones cannot fill; room given back is taken again.
TEST(ServerLimitsTest, BodiesBeyondTheBudgetAreRefusedUntilThereIsRoom)
{
    devcloud::ServerLimits limits;
    limits.bodyBudgetBytes = 256 * 1024; // large bodies may hold 192 KiB of it
    limits.budgetWait = 300ms;
    ServerWithLimits server(limits);

    constexpr std::size_t kHeld = 150 * 1024;
    RawConnection holder(server.port());
    ASSERT_TRUE(holder.send(echoHead(kHeld) + std::string(1000, 'x')));
    std::this_thread::sleep_for(200ms); // its body is being read by now

    auto http = server.client();
    const auto refused = http.Post("/echo", std::string(100 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    const auto small = http.Post("/echo", std::string(60 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->body, std::to_string(60 * 1024));

    ASSERT_TRUE(holder.send(std::string(kHeld - 1000, 'x')));
    const std::string held = holder.answer();
    EXPECT_EQ(statusOf(held), 200) << held;
    const auto large = http.Post("/echo", std::string(100 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->body, std::to_string(100 * 1024));
}

// The bound on values counts every value that begins, but not an object's
// keys, nor brackets and commas inside strings.
TEST(ServerLimitsTest, JsonBoundsCountValuesAndNesting)
{
    const devcloud::http::JsonBounds bounds{3, 4};
    const std::vector<std::pair<std::string, bool>> rows{
        {R"({"a":1,"b":"x","c":null})", false},        // 4 values
        {R"({"a":1,"b":"x","c":null,"d":true})", true}, // 5
        {R"([[],[],[]])", false},
        {R"([[],[],[],[]])", true},
        {R"(["[[[[,,,,", "]]]]"])", false},
        {R"([[[0]]])", false},                          // 3 deep
        {R"([[[[]]]])", true},                          // 4 deep
        {R"("a string" )", false},
    };
    for (const auto& [text, exceeds] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(devcloud::http::exceedsJsonBounds(text, bounds), exceeds);
        EXPECT_EQ(devcloud::http::parseJson(text, bounds).is_discarded(), exceeds);
    }
}
