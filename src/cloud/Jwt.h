#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cloud::Jwt {

// The claims of a compact JWS (header.payload.signature); nothing when the
// text is not one. The signature is not checked here.
std::optional<QJsonObject> claims(const QString& token);

// Base64url without padding (RFC 7515).
QByteArray base64Url(const QByteArray& bytes);

} // namespace cloud::Jwt
