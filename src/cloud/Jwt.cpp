/*
 * Reads the payload of a compact token as a JSON object and encodes bytes as unpadded base64url;
 * the token's header and signature parts are never decoded.
 */
#include "cloud/Jwt.h"

#include <QJsonDocument>
#include <QStringList>

namespace cloud::Jwt {

std::optional<QJsonObject> claims(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    // Without the abort flag Qt would skip invalid characters and decode the rest, so a damaged
    // payload could pass as a different one.
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace cloud::Jwt
