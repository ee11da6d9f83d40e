#include "ui/feedback/FeedbackRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace FeedbackRequest {

QByteArray formEncode(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray bytes = value.toUtf8();
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*'
                          || c == '-' || c == '.' || c == '_';
        if (kept) {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
    return out;
}

QByteArray body(const QString& feedback, const QString& suggestions, const QString& email)
{
    return "feedback=" + formEncode(feedback) + "&suggestions=" + formEncode(suggestions) + "&email="
           + formEncode(email);
}

std::optional<QUrl> endpoint(const QString& host)
{
    const QUrl base(host, QUrl::StrictMode);
    if (!base.isValid() || base.hasQuery() || base.hasFragment() || !base.userInfo().isEmpty())
        return std::nullopt;
    const QUrl url = cloud::HttpClient::withPath(base, path);
    if (!url.isValid() || !cloud::HttpClient::isAllowedEndpoint(url))
        return std::nullopt;
    return url;
}

std::optional<QString> replyMessage(const cloud::HttpClient::Response& response)
{
    if (response.networkError)
        return "Error: " + *response.networkError;
    if (response.status < 200 || response.status > 299)
        return QStringLiteral("Server error");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        return QStringLiteral("Error parsing response");
    if (document.isArray())
        return std::nullopt;
    const QJsonObject reply = document.object();
    if (reply.value("message").isString())
        return reply.value("message").toString();
    if (reply.value("error").isString())
        return "Error: " + reply.value("error").toString();
    return QStringLiteral("Feedback sent successfully");
}

} // namespace FeedbackRequest
