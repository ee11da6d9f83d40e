/*
 * Answers a support form and serves a privacy page, an update feed and PNG pictures. addRoutes()
 * ties each path to a member function through a lambda holding `this`, so the object must live as
 * long as the router may call it. Only the form handler changes anything: it adds each post to the
 * feedback store. The other handlers are const and build their answer from fixed text, the
 * context's base URL or the request path.
 */
#include "WebSite.h"

#include "HttpUtil.h"
#include "PngAvatar.h"

namespace devcloud {

// Both arguments are kept by reference and must outlive this object.
WebSite::WebSite(const ServiceContext& context, FeedbackStore& feedback) : m_context(context), m_feedback(feedback)
{
}

void WebSite::addRoutes(Router& router)
{
    router.post(kFeedbackPath, [this](const auto& req, auto& res) { receiveFeedback(req, res); });
    router.get("/privacy_policy\\.html", [this](const auto& req, auto& res) { privacyPolicy(req, res); });
    router.get("/appcast\\.xml", [this](const auto& req, auto& res) { appcast(req, res); });
    // The group admits no slash, so a name is a single path segment. It may contain dots:
    // "/photos/a.b.png" captures "a.b".
    router.get("/photos/([A-Za-z0-9._-]+)\\.png", [this](const auto& req, auto& res) { photo(req, res); });
    // Uses the same "error" key as the handler's own refusals, so a client reads both alike.
    router.setFailureFormat(kFeedbackPath, [](int) { return nlohmann::json{{"error", "Injected failure"}}; });
}

void WebSite::receiveFeedback(const httplib::Request& req, httplib::Response& res)
{
    // Like a form script: only a form body has fields; anything else has none.
    ReceivedFeedback received{req.get_header_value("Content-Type"), req.body, {}, {}, {}, {}};
    if (http::hasFormContentType(req)) {
        const http::Fields form = http::parseForm(req.body);
        received.feedback = http::field(form, "feedback");
        received.suggestions = http::field(form, "suggestions");
        received.email = http::field(form, "email");
    }
    // Missing and empty fields count the same, and suggestions are optional: "feedback=Hi&email="
    // is incomplete.
    const bool complete = received.feedback && !received.feedback->empty() && received.email && !received.email->empty();
    // The script answers problems in the body with status 200, as the form expects.
    received.answer = complete ? nlohmann::json{{"message", "Thank you! Your feedback has been received."}}
                               : nlohmann::json{{"error", "Feedback and email are required."}};
    // Incomplete posts are stored too, with their raw body and the answer they get, so the answer
    // has to be set first.
    m_feedback.add(received);
    http::sendJson(res, 200, received.answer);
}

void WebSite::privacyPolicy(const httplib::Request&, httplib::Response& res) const
{
    res.set_content(R"(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Privacy Policy</title></head>
<body>
<h1>Privacy Policy</h1>
<p>When you sign in, the app keeps your name, e-mail address and profile picture to show your account
and to keep your tasks and focus intervals in step across your devices.</p>
<p>Finished focus intervals are sent to our leaderboard service; you can hide them from the public
leaderboard in the settings.</p>
<p>Support requests are used only to answer you. We do not sell your data.</p>
</body>
</html>
)",
                    "text/html; charset=utf-8");
}

void WebSite::appcast(const httplib::Request&, httplib::Response& res) const
{
    const std::string version = DEVCLOUD_APP_VERSION;
    const std::string& base = m_context.baseUrl;
    // The text starts right after the opening parenthesis because an XML declaration must be the
    // very first thing in the document. The version goes into the title, the version element, the
    // download URL and the enclosure's attribute; 1.2.0 gives "quillmere-1.2.0.tar.gz".
    res.set_content(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:qm="https://quillmere.invalid/xml-namespaces/update">
  <channel>
    <title>Quillmere</title>
    <link>)" + base + R"(/appcast.xml</link>
    <description>Updates of Quillmere</description>
    <language>en</language>
    <item>
      <title>Version )" + version + R"(</title>
      <pubDate>Mon, 01 Dec 2025 12:00:00 +0000</pubDate>
      <qm:version>)" + version + R"(</qm:version>
      <description><![CDATA[<p>Bug fixes and improvements.</p>]]></description>
      <enclosure url=")" + base + "/downloads/quillmere-" + version + R"(.tar.gz" length="0" type="application/octet-stream" qm:version=")" + version + R"("/>
    </item>
  </channel>
</rss>
)",
                    "application/rss+xml; charset=utf-8");
}

void WebSite::photo(const httplib::Request& req, httplib::Response& res) const
{
    // Caches may reuse a picture for 3600 seconds, one hour.
    res.set_header("Cache-Control", "public, max-age=3600");
    res.set_content(avatarPng(req.matches[1].str()), "image/png");
}

} // namespace devcloud
