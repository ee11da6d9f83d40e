#pragma once

#include "FeedbackStore.h"
#include "HttpServer.h"
#include "ServiceContext.h"

namespace devcloud {

// The maker's web server: the support form's endpoint, the privacy page, the
// update feed and user photos.
class WebSite final : public Service
{
public:
    WebSite(const ServiceContext& context, FeedbackStore& feedback);

    void addRoutes(Router& router) override;

    static constexpr const char* kFeedbackPath = "/api/mac_feedback.php";

private:
    void receiveFeedback(const httplib::Request& req, httplib::Response& res);
    void privacyPolicy(const httplib::Request& req, httplib::Response& res) const;
    void appcast(const httplib::Request& req, httplib::Response& res) const;
    void photo(const httplib::Request& req, httplib::Response& res) const;

    const ServiceContext& m_context;
    FeedbackStore& m_feedback;
};

} // namespace devcloud
