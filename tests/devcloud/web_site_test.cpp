/*
 * Exercises the plain web side of the development cloud over HTTP: the feedback form, the privacy
 * page, the update feed and the generated photos. Feedback is posted as a raw body and then read
 * back through a control listing, which shows both the decoded fields and what was received.
 * Because that listing grows with each post, the tests look at its end, not at fixed positions.
 * The pages and pictures are fetched and parsed with Qt's own readers, so that their content is
 * checked and not just their status.
 */
#include "DevCloudTestSupport.h"

#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace devcloudtest;

namespace {

class WebSiteTest : public DevCloudSuite
{
};

TEST_F(WebSiteTest, FeedbackArrivesIntactAndIsAnsweredWithAMessage)
{
    // The text holds the characters that have a meaning in a form ("&", "=", "+", "%"), a line
    // break and a two-byte UTF-8 letter. A decoder that turned %2B into "+" and then "+" into a
    // space would lose the plus sign.
    const std::string text = "It broke & then = happened + 100% \nsecond line \xC3\xA4";
    // The form's own encoding: "+" for space, %XX for the rest.
    const std::string body = "feedback=It+broke+%26+then+%3D+happened+%2B+100%25+%0Asecond+line+%C3%A4"
                             "&suggestions=&email=me%40example.com";
    const auto result = http.Post("/api/mac_feedback.php", body, "application/x-www-form-urlencoded");
    ASSERT_EQ(result->status, 200);
    EXPECT_TRUE(json(result)["message"].is_string());

    const auto received = json(http.Get("/__control/feedback")).back();
    EXPECT_EQ(received["feedback"], text);
    EXPECT_EQ(received["suggestions"], "");
    EXPECT_EQ(received["email"], "me@example.com");
    EXPECT_EQ(received["body"], body);
    EXPECT_EQ(received["contentType"], "application/x-www-form-urlencoded");
    EXPECT_EQ(received["answer"], json(result));
}

TEST_F(WebSiteTest, IncompleteFeedbackIsAnsweredWithAnError)
{
    // Empty and absent fields are treated alike, while suggestions may be empty, as the test above
    // shows. The status stays 200 even for an error, so a client has to look for "error" or
    // "message" in the body.
    const std::vector<std::pair<std::string, std::string>> rows{
        {"no email", "feedback=hello&suggestions=&email="},
        {"no feedback", "feedback=&suggestions=x&email=me%40example.com"},
        {"no fields", ""},
    };
    for (const auto& [what, body] : rows) {
        SCOPED_TRACE(what);
        const auto result = http.Post("/api/mac_feedback.php", body, "application/x-www-form-urlencoded");
        ASSERT_EQ(result->status, 200);
        EXPECT_TRUE(json(result)["error"].is_string());
        EXPECT_FALSE(json(result).contains("message"));
    }
    // A body that is no form has no fields either.
    const auto asJson = http.Post("/api/mac_feedback.php", R"({"feedback":"x","email":"y"})", "application/json");
    EXPECT_TRUE(json(asJson)["error"].is_string());
}

// A body of any bytes is kept and never breaks the listing of what arrived.
TEST_F(WebSiteTest, BinaryFeedbackKeepsTheListingReadable)
{
    // The hex escapes end where the literal is split, not at the first letter that is no hex digit.
    static const char bytes[] = "\xff\xfe\x00\x80" "feedback=%FF%FE&email=a%40b.c";
    // The length is given because the bytes contain a zero, at which a string made from the
    // pointer alone would end after two bytes. The 1 taken off is the literal's terminator.
    const std::string binary(bytes, sizeof bytes - 1);
    ASSERT_EQ(http.Post("/api/mac_feedback.php", binary, "application/octet-stream")->status, 200);
    // Here the body is plain ASCII, and the bytes that are not valid UTF-8 appear only once the
    // field is decoded; the post before had them in the body itself.
    ASSERT_EQ(http.Post("/api/mac_feedback.php", "feedback=%FF%C0&email=a%40b.c", "application/x-www-form-urlencoded")->status, 200);
    ASSERT_EQ(http.Post("/api/mac_feedback.php", "feedback=after&email=a%40b.c", "application/x-www-form-urlencoded")->status, 200);
    const auto listing = http.Get("/__control/feedback");
    ASSERT_EQ(listing->status, 200);
    const auto received = json(listing);
    ASSERT_TRUE(received.is_array());
    EXPECT_EQ(received.back()["feedback"], "after");
    // Three posts were made, so the third entry from the end is the binary one.
    EXPECT_EQ(received[received.size() - 3]["body"].get<std::string>().size() > 0, true);
}

TEST_F(WebSiteTest, PrivacyPageAndUpdateFeed)
{
    const auto page = http.Get("/privacy_policy.html");
    ASSERT_EQ(page->status, 200);
    // rfind with position 0 tests for a prefix, so a charset may follow the type.
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_NE(page->body.find("Privacy Policy"), std::string::npos);

    const auto feed = http.Get("/appcast.xml");
    ASSERT_EQ(feed->status, 200);
    QXmlStreamReader xml(QByteArray::fromStdString(feed->body));
    int items = 0;
    QString enclosure;
    // The loop also ends at a parse error, which is why hasError() is asked afterwards: a feed cut
    // off after its item would otherwise pass.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (xml.name() == u"item")
                ++items;
            if (xml.name() == u"enclosure")
                enclosure = xml.attributes().value("url").toString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(items, 1);
    EXPECT_TRUE(enclosure.startsWith(cloud->baseUrl())) << enclosure.toStdString();
}

TEST_F(WebSiteTest, AnyNameHasItsOwnStablePngPhoto)
{
    const auto a = http.Get("/photos/dev-user.png");
    const auto b = http.Get("/photos/someone.else_2.png");
    ASSERT_EQ(a->status, 200);
    ASSERT_EQ(b->status, 200);
    EXPECT_EQ(a->get_header_value("Content-Type"), "image/png");
    const QImage image = QImage::fromData(QByteArray::fromStdString(a->body), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(96, 96));
    EXPECT_NE(a->body, b->body);
    EXPECT_EQ(http.Get("/photos/dev-user.png")->body, a->body);
    // %2F is an encoded slash, so the decoded name would be "../etc", a path out of the photos; it
    // has to be answered as not found.
    EXPECT_EQ(http.Get("/photos/..%2Fetc.png")->status, 404);
}

} // namespace
