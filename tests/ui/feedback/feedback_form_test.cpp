/*
 * Follows feedback from the form's text fields to the message the user sees. A click on Send
 * checks the texts, builds the address, posts a form-encoded body and turns the reply into an
 * alert. The first tests call the FeedbackRequest functions directly. The later ones click the
 * button with a fake or real local server behind it and read the alerts that a fake presenter
 * records, and the last ones check focus order, colours and layout.
 */
#include "DevCloudTestSupport.h"
#include "cloud/FakeHttpServer.h"
#include "platform/UserDefaults.h"
#include "support/FakeNotifications.h"
#include "support/WidgetChecks.h"
#include "ui/feedback/FeedbackFormController.h"
#include "ui/feedback/FeedbackRequest.h"
#include "ui/kit/BorderButton.h"
#include "ui/kit/TabNavigableTextView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>

using cloud::HttpClient;

namespace {

TEST(FeedbackRequestTest, ValuesAreFormEncodedByTheUrlStandard)
{
    // Each byte of the UTF-8 text is encoded by itself, so é becomes %C3%A9. The second case tells
    // this encoding from plain percent encoding, which would keep "~", change "*" and write a
    // space as %20.
    const std::pair<QString, QByteArray> cases[] = {
        {"a&b=c+d%e\nf g", "a%26b%3Dc%2Bd%25e%0Af+g"},
        {"*-._ kept~", "*-._+kept%7E"},
        {QString::fromUtf8("caf\u00e9 \u2713"), "caf%C3%A9+%E2%9C%93"},
        {"", ""},
        {"  ", "++"},
        {"a/b?c#d'\"<>", "a%2Fb%3Fc%23d%27%22%3C%3E"},
    };
    for (const auto& [value, encoded] : cases)
        EXPECT_EQ(FeedbackRequest::formEncode(value), encoded) << value.toStdString();
    // An empty suggestion still sends its name with nothing after the equals sign, so the body has
    // three fields.
    EXPECT_EQ(FeedbackRequest::body("It broke", "", "me@example.com"),
              "feedback=It+broke&suggestions=&email=me%40example.com");
}

TEST(FeedbackRequestTest, TheEndpointIsHttpsOrThisMachine)
{
    EXPECT_EQ(FeedbackRequest::endpoint("https://support.example.com"), QUrl("https://support.example.com/api/mac_feedback.php"));
    // A slash at the end of the host is not doubled in the path.
    EXPECT_EQ(FeedbackRequest::endpoint("https://support.example.com/"), QUrl("https://support.example.com/api/mac_feedback.php"));
    EXPECT_EQ(FeedbackRequest::endpoint("http://127.0.0.1:8765"), QUrl("http://127.0.0.1:8765/api/mac_feedback.php"));
    // None of these gives an address: plain http to another machine, another scheme, a missing
    // host, and a host that brings its own query or user name and password.
    for (const char* refused : {"", "http://support.example.com", "ftp://support.example.com", "not a url",
                                "https://", "https://support.example.com?x=1", "https://user:pw@support.example.com"})
        EXPECT_EQ(FeedbackRequest::endpoint(refused), std::nullopt) << refused;
}

TEST(FeedbackRequestTest, TheFirstMatchingRuleDecidesWhatTheReplyShows)
{
    // Builds a response without a server. With networkError left empty it stands for an answer
    // that did arrive.
    auto reply = [](int status, QByteArray body, std::optional<QString> networkError = std::nullopt) {
        HttpClient::Response r;
        r.status = status;
        r.body = std::move(body);
        r.networkError = std::move(networkError);
        return r;
    };
    // The rules apply in order: network error, status outside 2xx, body that is no JSON object or
    // array, text in "message", text in "error", then plain success. So a 500 with a message still
    // gives "Server error", and a message of 5 is passed over because it is not text. An array
    // gives no value at all, which means that no alert is shown.
    const std::pair<HttpClient::Response, std::optional<QString>> cases[] = {
        {reply(0, {}, "Could not connect to the server."), QString("Error: Could not connect to the server.")},
        {reply(500, R"({"message": "never read"})"), QString("Server error")},
        {reply(302, {}), QString("Server error")},
        {reply(200, {}), QString("Error parsing response")},
        {reply(200, "\"text\""), QString("Error parsing response")},
        {reply(200, "<html>"), QString("Error parsing response")},
        {reply(200, "[1, 2]"), std::nullopt},
        {reply(201, R"({"message": "<b>Thanks</b>", "error": "ignored"})"), QString("<b>Thanks</b>")},
        {reply(200, R"({"message": 5, "error": "Feedback and email are required."})"),
         QString("Error: Feedback and email are required.")},
        {reply(200, R"({"error": false})"), QString("Feedback sent successfully")},
        {reply(299, "{}"), QString("Feedback sent successfully")},
    };
    for (const auto& [response, shown] : cases)
        EXPECT_EQ(FeedbackRequest::replyMessage(response), shown) << response.status << " " << response.body.toStdString();
}

class FeedbackFormTest : public ::testing::Test
{
protected:
    void SetUp() override { alerts = testsupport::FakeAlertPresenter::install(); }
    // The presenter is global, so without this a later test would still send its alerts to this
    // one's fake.
    void TearDown() override { platform::AlertPresenter::setCurrent(nullptr); }

    void fill(FeedbackFormController& form, const QString& feedback, const QString& suggestions, const QString& email)
    {
        form.feedbackTextView->setPlainText(feedback);
        form.suggestionsTextView->setPlainText(suggestions);
        form.emailTextField->setText(email);
    }

    // Returns the main text of each alert so far, oldest first, and checks on the way that it has
    // no second text and the plain style. A test that compares messages therefore checks the form
    // of its alerts too.
    QStringList messages() const
    {
        QStringList texts;
        for (const auto& alert : alerts->shown) {
            EXPECT_TRUE(alert.informativeText.isEmpty()) << "a message only";
            EXPECT_EQ(alert.style, platform::Alert::Style::Informational);
            texts << alert.messageText;
        }
        return texts;
    }

    // Shared with the installed fake, which adds to it, and replaced before each test.
    std::shared_ptr<testsupport::FakeAlertPresenter::Shared> alerts;
};

TEST_F(FeedbackFormTest, SendsNothingWithoutFeedbackOrEmail)
{
    testsupport::FakeHttpServer server;
    server.reply("POST", "/api/mac_feedback.php", 200, "{}");
    FeedbackFormController form;
    form.webServerHost = server.base();
    fill(form, "It crashed", "", "");
    form.sendButton->click();
    fill(form, "", "More colours", "me@example.com");
    form.sendButton->click();
    // Time for a request sent by mistake to reach the server, since its absence cannot be awaited.
    testsupport::processEventsFor(100);
    EXPECT_EQ(messages(), QStringList({"Please provide feedback and your email address.",
                                       "Please provide feedback and your email address."}));
    EXPECT_TRUE(server.requests().empty());

    alerts->shown.clear();
    // Only an empty field stops the sending. A single space is not trimmed away, so this form is
    // sent.
    fill(form, " ", "", " ");
    form.sendButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->shown.isEmpty(); }));
    EXPECT_EQ(messages(), QStringList({"Feedback sent successfully"})) << "white space counts as text";
}

TEST_F(FeedbackFormTest, AHostThatGivesNoAllowedUrlIsRefused)
{
    FeedbackFormController form;
    form.webServerHost = "http://support.example.com";
    fill(form, "It crashed", "", "me@example.com");
    form.sendButton->click();
    // Read without a wait: the address is judged during the click, before anything goes over the
    // network.
    EXPECT_EQ(messages(), QStringList({"Invalid URL"}));
}

TEST_F(FeedbackFormTest, EachSendPostsAgainAndShowsTheServersAnswer)
{
    testsupport::FakeHttpServer server;
    int calls = 0;
    server.route("POST", "/api/mac_feedback.php", [&](const testsupport::FakeHttpServer::Request&) {
        return ++calls == 1 ? testsupport::FakeHttpServer::Reply{200, R"({"message": "Got it"})"}
                            : testsupport::FakeHttpServer::Reply{200, "[]"};
    });
    FeedbackFormController form;
    form.webServerHost = server.base();
    fill(form, "It crashed", "", "me@example.com");
    form.sendButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->shown.size() == 1; }));
    form.sendButton->click();
    // The second reply is an array and brings no alert to wait for, so the request is awaited
    // instead. The pause after it lets the reply arrive before the alerts are counted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requests().size() == 2; }));
    testsupport::processEventsFor(100);
    EXPECT_EQ(messages(), QStringList({"Got it"})) << "an array shows nothing";
    EXPECT_EQ(form.feedbackTextView->toPlainText(), "It crashed") << "the form is not cleared";
}

TEST_F(FeedbackFormTest, ANetworkFailureIsShownWithItsDescription)
{
    // Listening and closing again yields a port that was just free, so a connection to it is
    // refused. The number has to be read before the close.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    FeedbackFormController form;
    form.webServerHost = QString("http://127.0.0.1:%1").arg(port);
    fill(form, "It crashed", "", "me@example.com");
    form.sendButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !alerts->shown.isEmpty(); }));
    EXPECT_EQ(messages(), QStringList({"Error: Could not connect to the server."}));
}

TEST_F(FeedbackFormTest, AReplyAfterThePageIsGoneShowsNothing)
{
    testsupport::FakeHttpServer server;
    server.reply("POST", "/api/mac_feedback.php", 200, R"({"message": "late"})");
    {
        // The form is destroyed at the end of this block, right after the click and before the
        // event loop has run, so the reply can only arrive when its receiver is gone.
        FeedbackFormController form;
        form.webServerHost = server.base();
        fill(form, "It crashed", "", "me@example.com");
        form.sendButton->click();
    }
    testsupport::processEventsFor(300);
    EXPECT_TRUE(alerts->shown.isEmpty());
}

TEST_F(FeedbackFormTest, TheStandInReceivesTheTextsIntactAndItsFailuresShowAsServerError)
{
    DevCloudProcess cloud;
    auto http = devcloudtest::client(cloud);
    FeedbackFormController form;
    form.webServerHost = cloud.baseUrl();
    fill(form, "a&b=c+d%e\nf g", QString::fromUtf8("more \u2713"), "me+tag@example.com");
    form.sendButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->shown.size() == 1; }, 10000));
    EXPECT_EQ(messages(), QStringList({"Thank you! Your feedback has been received."}));

    // The service reports both the decoded fields and the raw body. Comparing both shows that the
    // values survive and that they were encoded exactly as formEncode() promises.
    const auto received = devcloudtest::json(http.Get("/__control/feedback"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].value("contentType", ""), "application/x-www-form-urlencoded");
    EXPECT_EQ(received[0].value("feedback", ""), "a&b=c+d%e\nf g");
    EXPECT_EQ(received[0].value("suggestions", ""), "more \u2713");
    EXPECT_EQ(received[0].value("email", ""), "me+tag@example.com");
    EXPECT_EQ(received[0].value("body", ""),
              "feedback=a%26b%3Dc%2Bd%25e%0Af+g&suggestions=more+%E2%9C%93&email=me%2Btag%40example.com");

    // Tells the service to answer the feedback address with status 500, so the same form, sent
    // again, now takes the error path.
    ASSERT_EQ(devcloudtest::postJson(http, "/__control/fail", {{"endpoint", "/api/mac_feedback.php"}, {"status", 500}})->status, 200);
    form.sendButton->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return alerts->shown.size() == 2; }, 10000));
    EXPECT_EQ(messages().last(), "Server error");
}

TEST_F(FeedbackFormTest, TabGoesRoundTheFourControlsFromTheFeedbackArea)
{
    FeedbackFormController form;
    form.resize(800, 700);
    form.show();
    // Keyboard focus exists only in the active window, and the pause lets the activation take
    // effect before it is read.
    form.activateWindow();
    testsupport::processEventsFor(50);
    EXPECT_EQ(QApplication::focusWidget(), form.feedbackTextView) << "the feedback area has the focus first";

    // Begins with the control after the feedback area and ends with that area, so four presses of
    // Tab come back to the start.
    const QList<QWidget*> loop = {form.suggestionsTextView, form.emailTextField, form.sendButton, form.feedbackTextView};
    for (QWidget* next : loop) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // The key goes to whatever has the focus at that moment, so each step starts from where
        // the one before it ended.
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->accessibleName().toStdString();
    }
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    // Shift+Tab from the first control has to wrap backwards to the last one.
    QApplication::sendEvent(form.feedbackTextView, &back);
    EXPECT_EQ(QApplication::focusWidget(), form.sendButton);
    EXPECT_EQ(form.feedbackTextView->toPlainText(), "") << "no tab character";
}

class FeedbackFormLookTest : public ::testing::TestWithParam<bool>
{
protected:
    // The setting outlives the form, and the light run depends on its absence, so it is removed
    // after each run.
    void TearDown() override { platform::UserDefaults::standard().remove("AppleInterfaceStyle"); }
};

TEST_P(FeedbackFormLookTest, ShowsTheFormInThemeColours)
{
    if (GetParam())
        platform::UserDefaults::standard().set("AppleInterfaceStyle", "Dark");
    FeedbackFormController form;
    form.resize(800, 700);
    form.show();
    const QImage image = testsupport::render(&form, GetParam() ? "feedback_form_dark" : "feedback_form_light");
    const QColor background = GetParam() ? QColor("#1C2021") : QColor("#F5F7F8");
    // A point near the bottom of the 20-pixel left margin, where no control covers the background.
    EXPECT_EQ(image.pixelColor(5, 690), background);
    const QColor text = GetParam() ? QColor("#FFFFFF") : QColor("#505C6C");
    EXPECT_EQ(form.titleLabel->palette().color(QPalette::WindowText), text);
    EXPECT_EQ(form.feedbackTextView->palette().color(QPalette::Text), text);
    EXPECT_TRUE(form.titleLabel->font().bold());
    EXPECT_EQ(form.titleLabel->font().pixelSize(), 20);

    const QStringList texts = testsupport::visibleTexts(&form);
    for (const char* expected : {"Keldra Support Request", "Tell me what happened?",
                                 "Can you please provide suggestion to make app better?", "What's your email address?",
                                 "Send", "you@example.com"})
        EXPECT_TRUE(texts.contains(expected)) << expected;
    EXPECT_TRUE(testsupport::clippedTexts(&form).isEmpty()) << testsupport::clippedTexts(&form).join(", ").toStdString();

    // The instruction wraps and gets all the height its text needs; the column follows.
    EXPECT_EQ(form.instructionLabel->height(), form.instructionLabel->heightForWidth(760));
    EXPECT_EQ(form.titleLabel->y(), 20);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below, and 8 is the gap. A title at y 20 with a height of 24 ends at row 43 and puts the
    // instruction at 52.
    EXPECT_EQ(form.instructionLabel->y(), form.titleLabel->geometry().bottom() + 1 + 8);
    EXPECT_EQ(form.feedbackTextView->geometry(), QRect(20, form.feedbackTextView->y(), 760, 100));
    EXPECT_EQ(form.emailTextField->height(), 30);
    EXPECT_EQ(form.sendButton->size(), QSize(80, 25));
    EXPECT_EQ(form.sendButton->y(), form.emailTextField->geometry().bottom() + 1 + 20);
}

// Runs the test with false for the light theme and true for the dark one.
INSTANTIATE_TEST_SUITE_P(Themes, FeedbackFormLookTest, ::testing::Bool());

} // namespace
