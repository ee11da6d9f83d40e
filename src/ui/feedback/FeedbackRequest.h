#pragma once

#include "cloud/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The support request as the maker's web server expects it, and what its reply
// tells the user. Free of widgets so that every byte and every reply is checked
// on its own.
namespace FeedbackRequest {

inline constexpr int timeoutMs = 60000;
inline const QByteArray contentType = "application/x-www-form-urlencoded";
inline const QString path = QStringLiteral("/api/mac_feedback.php");

// A value in the URL standard's application/x-www-form-urlencoded form: UTF-8,
// letters, digits and "*-._" kept, the space as "+", every other byte as %XX.
QByteArray formEncode(const QString& value);

// "feedback=...&suggestions=...&email=...", each value encoded as above.
QByteArray body(const QString& feedback, const QString& suggestions, const QString& email);

// The endpoint on the configured host: https, or http towards this machine
// only; nothing when no such URL results.
std::optional<QUrl> endpoint(const QString& host);

// The alert's message for the reply, or nothing when none is shown (a JSON array).
std::optional<QString> replyMessage(const cloud::HttpClient::Response& response);

} // namespace FeedbackRequest
