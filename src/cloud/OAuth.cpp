/*
 * Builds the messages of an authorization-code login and reads what comes back. A
 * ServiceConfiguration supplies the endpoints, and an AuthorizationRequest adds fresh random
 * values and turns into the browser URL. TokenRequest::codeExchange carries the verifier and nonce
 * over from that request, and body() makes the form to post. TokenResponse::fromJson reads the
 * answer, after which validateIdToken can hold the ID token against the issuer, client and nonce
 * of the same request. Callers pass in the current time, so expiry is counted and checked against
 * one clock reading.
 */
#include "cloud/OAuth.h"

#include "cloud/Jwt.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTimeZone>

namespace cloud {

namespace {

// Leeway for clocks that differ a little between here and the provider.
constexpr qint64 kClockSkewSeconds = 300;

// Lets two spellings of an issuer compare equal: "host/id" and "host/id//" both become "host/id".
// It must be applied to both sides of a comparison.
QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

// A missing key, a value of another type and an empty string all count as absent, so callers test
// one condition instead of three.
std::optional<QString> optionalString(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// The argument is a clause that completes the sentence, without a full stop of its own.
Error idTokenError(const QString& what)
{
    return Error{ErrorDomain::oauthGeneral, -15, QStringLiteral("The ID token was refused: %1.").arg(what)};
}

} // namespace

QJsonObject ServiceConfiguration::toJson() const
{
    QJsonObject json{
        {"issuer", issuer.toString()},
        {"authorization_endpoint", authorizationEndpoint.toString()},
        {"token_endpoint", tokenEndpoint.toString()},
    };
    // Left out when empty, since fromJson treats the key as optional and yields an empty URL
    // without it.
    if (!jwksUri.isEmpty())
        json.insert("jwks_uri", jwksUri.toString());
    return json;
}

std::optional<ServiceConfiguration> ServiceConfiguration::fromJson(const QJsonObject& json)
{
    const auto issuer = optionalString(json, "issuer");
    const auto authorization = optionalString(json, "authorization_endpoint");
    const auto token = optionalString(json, "token_endpoint");
    if (!issuer || !authorization || !token)
        return std::nullopt;
    ServiceConfiguration configuration{QUrl(*issuer), QUrl(*authorization), QUrl(*token),
                                       QUrl(optionalString(json, "jwks_uri").value_or(QString()))};
    // jwksUri is not tested here, because an absent one becomes an empty QUrl, which counts as
    // invalid, and would refuse the whole configuration.
    if (!configuration.issuer.isValid() || !configuration.authorizationEndpoint.isValid()
        || !configuration.tokenEndpoint.isValid())
        return std::nullopt;
    return configuration;
}

QString randomToken()
{
    // The buffer starts uninitialized, so generate must fill all of it before it is encoded.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(Jwt::base64Url(bytes));
}

// The three random values are drawn once, here, and must stay unchanged until the login ends: the
// redirect is matched by state, the token request sends codeVerifier, and the ID token must repeat
// nonce.
AuthorizationRequest::AuthorizationRequest(ServiceConfiguration configuration_, QString clientId_, QString clientSecret_,
                                           QStringList scopes_, QUrl redirectUrl_, QString responseType_,
                                           QMap<QString, QString> additionalParameters_)
    : configuration(std::move(configuration_))
    , clientId(std::move(clientId_))
    , clientSecret(std::move(clientSecret_))
    , scopes(std::move(scopes_))
    , redirectUrl(std::move(redirectUrl_))
    , responseType(std::move(responseType_))
    , additionalParameters(std::move(additionalParameters_))
    , state(randomToken())
    , nonce(randomToken())
    , codeVerifier(randomToken())
{
}

// Only this hash travels through the browser. The verifier itself follows in the token request,
// where the provider can hash it and compare, so both must come from the same codeVerifier.
QString AuthorizationRequest::codeChallenge() const
{
    return QString::fromLatin1(Jwt::base64Url(QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256)));
}

QUrl AuthorizationRequest::authorizationRequestUrl() const
{
    QUrl url = configuration.authorizationEndpoint;
    // Starts from the endpoint's own query, so parameters it already carries are kept.
    QUrlQuery query(url);
    query.addQueryItem("response_type", responseType);
    query.addQueryItem("client_id", clientId);
    query.addQueryItem("redirect_uri", redirectUrl.toString());
    query.addQueryItem("scope", scopes.join(QLatin1Char(' ')));
    query.addQueryItem("state", state);
    query.addQueryItem("nonce", nonce);
    query.addQueryItem("code_challenge", codeChallenge());
    query.addQueryItem("code_challenge_method", "S256");
    // Items are appended and do not replace earlier ones: a key that is also set above would
    // appear twice in the URL.
    for (auto it = additionalParameters.begin(); it != additionalParameters.end(); ++it)
        query.addQueryItem(it.key(), it.value());
    // Values such as the redirect URI's ":" and "/" and the scope's spaces are
    // sent percent-encoded, as form values should be.
    QUrlQuery encoded;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        encoded.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(encoded.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

TokenRequest TokenRequest::codeExchange(const AuthorizationRequest& request, const QString& code)
{
    TokenRequest token;
    token.configuration = request.configuration;
    token.grantType = QStringLiteral("authorization_code");
    token.clientId = request.clientId;
    token.clientSecret = request.clientSecret;
    token.code = code;
    token.redirectUrl = request.redirectUrl;
    token.codeVerifier = request.codeVerifier;
    // The nonce is not part of body(); it travels with the request so that the ID token in the
    // answer can be checked against it.
    token.nonce = request.nonce;
    return token;
}

// One form serves both grants, because empty fields are skipped: a refresh has no code, redirect
// or verifier, and so sends none of those keys. Values are percent-encoded before they are added,
// which turns a "+" into "%2B"; a bare "+" would be read as a space in a form.
QUrlQuery TokenRequest::body() const
{
    QUrlQuery form;
    auto add = [&form](const QString& key, const QString& value) {
        if (!value.isEmpty())
            form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("grant_type", grantType);
    add("code", code);
    add("redirect_uri", redirectUrl.isEmpty() ? QString() : redirectUrl.toString());
    add("code_verifier", codeVerifier);
    add("refresh_token", refreshToken);
    add("client_id", clientId);
    add("client_secret", clientSecret);
    return form;
}

QJsonObject TokenResponse::toJson() const
{
    QJsonObject json{{"scope", scope}, {"token_type", tokenType}};
    if (accessToken)
        json.insert("access_token", *accessToken);
    // Saved as an absolute time in milliseconds, not as a remaining lifetime, so it stays right
    // however much later it is loaded.
    if (accessTokenExpirationDate)
        json.insert("expires_at", accessTokenExpirationDate->toMSecsSinceEpoch());
    if (idToken)
        json.insert("id_token", *idToken);
    if (refreshToken)
        json.insert("refresh_token", *refreshToken);
    return json;
}

std::optional<TokenResponse> TokenResponse::fromJson(const QJsonObject& json, const QDateTime& now)
{
    TokenResponse response;
    response.accessToken = optionalString(json, "access_token");
    response.idToken = optionalString(json, "id_token");
    response.refreshToken = optionalString(json, "refresh_token");
    response.scope = json.value("scope").toString();
    response.tokenType = json.value("token_type").toString();
    // The saved form wins over expires_in. An answer with expires_in 3600 read at 12:00 expires at
    // 13:00; saved and loaded again at 12:50 it still expires at 13:00, whatever now is.
    if (json.contains("expires_at")) {
        response.accessTokenExpirationDate = QDateTime::fromMSecsSinceEpoch(qint64(json.value("expires_at").toDouble()), QTimeZone::utc());
    } else if (json.contains("expires_in")) {
        const QJsonValue value = json.value("expires_in");
        bool ok = value.isDouble();
        // Accepts the lifetime as a number or as a string of digits, 3600 or "3600". Anything else
        // leaves the expiration date unset without refusing the response.
        const qint64 seconds = ok ? qint64(value.toDouble()) : value.toString().toLongLong(&ok);
        if (ok)
            response.accessTokenExpirationDate = now.addSecs(seconds);
    }
    // One token of any kind is enough here; a caller that needs a certain one must test for it.
    if (!response.accessToken && !response.idToken && !response.refreshToken)
        return std::nullopt;
    return response;
}

std::optional<Error> validateIdToken(const QString& idToken, const QUrl& issuer, const QString& clientId,
                                     const std::optional<QString>& nonce, const QDateTime& now)
{
    const auto claims = Jwt::claims(idToken);
    if (!claims)
        return idTokenError(QStringLiteral("it is not a JSON Web Token"));
    if (withoutTrailingSlash(claims->value("iss").toString()) != withoutTrailingSlash(issuer.toString()))
        return idTokenError(QStringLiteral("its issuer is not the provider"));

    // The audience may be a single string or an array. toArray() of a string is empty, so the loop
    // adds nothing in the first case.
    const QJsonValue aud = claims->value("aud");
    QStringList audiences;
    if (aud.isString())
        audiences << aud.toString();
    for (const QJsonValue& entry : aud.toArray())
        audiences << entry.toString();
    if (!audiences.contains(clientId))
        return idTokenError(QStringLiteral("it was not issued to this application"));
    // With several audiences, being listed does not show whom the token was issued for, so azp
    // must name this client. A missing azp reads as an empty string and is refused as well.
    if (audiences.size() > 1 && claims->value("azp").toString() != clientId)
        return idTokenError(QStringLiteral("its authorized party is not this application"));

    // Both times are in seconds and must be numbers. With the leeway of 300, an exp of 1000 is
    // accepted up to 1300 and refused from 1301; an iat of 2000 is accepted from 1700 on.
    const QJsonValue exp = claims->value("exp");
    if (!exp.isDouble() || qint64(exp.toDouble()) + kClockSkewSeconds < now.toSecsSinceEpoch())
        return idTokenError(QStringLiteral("it has expired"));
    const QJsonValue iat = claims->value("iat");
    if (!iat.isDouble() || qint64(iat.toDouble()) - kClockSkewSeconds > now.toSecsSinceEpoch())
        return idTokenError(QStringLiteral("its issue time lies in the future"));

    // Checked only when the caller has a nonce to compare. A token without the claim reads as an
    // empty string, which does not match a random nonce.
    if (nonce && claims->value("nonce").toString() != *nonce)
        return idTokenError(QStringLiteral("its nonce does not match the request"));
    return std::nullopt;
}

} // namespace cloud
