/*
 * Gives tests the client side of a development cloud process: HTTP sign-in calls over loopback,
 * RS256 token signing and checking with OpenSSL, and a bare socket for control over the exact
 * bytes. The sign-in helpers form a chain in which an authorize redirect yields a code, the code
 * yields Google tokens, the ID token yields a signed-in user, and that user's token yields a sync
 * access token. Helpers that run the chain throw when a step fails, while the single-request ones
 * that return an HTTP result leave refusals for the test to inspect.
 */
#include "DevCloudTestSupport.h"

#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace devcloudtest {

namespace {
std::string base64(std::string_view bytes)
{
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes but does not count. Five bytes need 4 * 2 + 1 = 9, and the resize
    // below cuts that to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64Url(std::string_view bytes)
{
    std::string text = base64(bytes);
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // JWT segments carry no padding. The single byte "a" encodes to "YQ==" and leaves here as
    // "YQ".
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> fromBase64Url(std::string text)
{
    for (char& c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    // EVP_DecodeBlock counts padding as zero bytes, so the number added must be taken off its
    // result. "YQ" gets two signs, decodes to 3 bytes and is cut to 1.
    std::size_t padding = 0;
    while (text.size() % 4 != 0) {
        text += '=';
        ++padding;
    }
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // A negative result means the text was not valid base64.
    if (n < 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// These deleters let unique_ptr release the OpenSSL objects on every return path, including the
// early ones.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct CtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
struct MdFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct BldFree { void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamFree { void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); } };
struct BnFree { void operator()(BIGNUM* p) const { BN_free(p); } };

std::unique_ptr<EVP_PKEY, PkeyFree> publicKeyFromJwk(const nlohmann::json& jwk)
{
    const auto n = fromBase64Url(jwk.value("n", ""));
    const auto e = fromBase64Url(jwk.value("e", ""));
    if (!n || !e)
        return nullptr;
    // JWK numbers are unsigned and big-endian, which is the form BN_bin2bn reads. An exponent of
    // "AQAB" decodes to the bytes 1, 0, 1 and becomes 65537.
    std::unique_ptr<BIGNUM, BnFree> bnN(BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr));
    std::unique_ptr<BIGNUM, BnFree> bnE(BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr));
    // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them,
    // so bnN and bnE have to outlive that call.
    std::unique_ptr<OSSL_PARAM_BLD, BldFree> build(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get());
    OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get());
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // EVP_PKEY_fromdata allocates the key, and the unique_ptr returned below takes ownership of
    // it.
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}
} // namespace

httplib::Client client(const DevCloudProcess& cloud)
{
    // httplib connects when a request is made, so a server that is not listening shows up as an
    // empty Result there, not here.
    httplib::Client c("127.0.0.1", cloud.port());
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
}

nlohmann::json json(const httplib::Result& result)
{
    if (!result)
        return nlohmann::json::value_t::discarded;
    // The last argument turns parse exceptions off: a malformed body gives a discarded value, the
    // same as no answer at all.
    return nlohmann::json::parse(result->body, nullptr, false);
}

httplib::Result postJson(httplib::Client& client, const std::string& path, const nlohmann::json& body)
{
    return client.Post(path, body.dump(), "application/json");
}

std::map<std::string, std::string> authorizeParams()
{
    // A map lets a test change or erase one parameter before calling authorize. With S256 the
    // challenge must be the base64url SHA-256 of the verifier later passed to exchangeCode.
    return {{"response_type", "code"},         {"client_id", kClientId},
            {"redirect_uri", kRedirectUri},    {"scope", "openid profile email"},
            {"state", "state-123"},            {"nonce", "nonce-456"},
            {"code_challenge", kChallenge},    {"code_challenge_method", "S256"}};
}

Authorization authorize(httplib::Client& client, const std::map<std::string, std::string>& params)
{
    // The map sends its parameters sorted by name. The vector overload keeps the given order and
    // allows a name to appear twice.
    return authorize(client, std::vector<std::pair<std::string, std::string>>(params.begin(), params.end()));
}

Authorization authorize(httplib::Client& client, const std::vector<std::pair<std::string, std::string>>& params)
{
    QUrlQuery query;
    for (const auto& [name, value] : params)
        query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
    QUrl url("/o/oauth2/v2/auth");
    url.setQuery(query);
    const auto result = client.Get(url.toString(QUrl::FullyEncoded).toStdString());
    // Only a missing answer throws. An error status is returned in status, so that tests can
    // examine refusals.
    if (!result)
        throw std::runtime_error("the authorize request failed");
    Authorization out;
    out.status = result->status;
    // httplib does not follow redirects by default, so the header can be read here. Without one
    // the location is empty and so is the query map.
    out.location = result->get_header_value("Location");
    // The redirect's query is a form: "+" is a space, then percent-decoding.
    const auto decode = [](QString text) { return QUrl::fromPercentEncoding(text.replace('+', ' ').toUtf8()).toStdString(); };
    const QUrl location(QString::fromStdString(out.location));
    // Items are taken still encoded and decoded one by one, with plus signs replaced first:
    // "a+b%2Bc" becomes "a b+c". If a name is repeated, the last value stays.
    for (const auto& [name, value] : QUrlQuery(location).queryItems(QUrl::FullyEncoded))
        out.query[decode(name)] = decode(value);
    return out;
}

httplib::Result exchangeCode(httplib::Client& client, const std::string& code, const std::string& verifier,
                             const std::string& redirectUri, const std::string& clientId)
{
    // The token endpoint takes a form, not JSON. By the OAuth rules, the redirect URI must equal
    // the one in the authorize request that produced the code.
    httplib::Params form{{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri},
                         {"client_id", clientId}, {"client_secret", "devcloudClientSecret0001"}, {"code_verifier", verifier}};
    return client.Post("/token", form);
}

nlohmann::json googleTokens(httplib::Client& client)
{
    const auto authorization = authorize(client, authorizeParams());
    // A refused authorization has no code in its query, so at() throws here before any exchange is
    // tried.
    const auto result = exchangeCode(client, authorization.query.at("code"));
    if (!result || result->status != 200)
        throw std::runtime_error("the code exchange failed");
    return json(result);
}

httplib::Result signInWithIdp(httplib::Client& client, const std::string& googleIdToken, const std::string& apiKey)
{
    // postBody is a form packed into a JSON string. A JWT consists of base64url characters and
    // dots, so it goes in without percent-encoding.
    const nlohmann::json body{{"postBody", "id_token=" + googleIdToken + "&access_token=ya29.x&providerId=google.com"},
                              {"requestUri", "http://localhost"},
                              {"returnSecureToken", true},
                              {"returnIdpCredential", true}};
    return postJson(client, "/identitytoolkit/v1/accounts:signInWithIdp?key=" + apiKey, body);
}

nlohmann::json signedInUser(httplib::Client& client)
{
    const auto result = signInWithIdp(client, googleTokens(client).at("id_token"));
    if (!result || result->status != 200)
        throw std::runtime_error("signInWithIdp failed");
    return json(result);
}

std::string syncAccessToken(httplib::Client& client)
{
    // Nothing is cached: each call runs the whole chain anew, which takes four requests including
    // the login below.
    const auto user = signedInUser(client);
    const auto login = postJson(client, "/api/client/v2.0/app/quillmere-dev/auth/providers/custom-token/login",
                                {{"token", user["idToken"]}});
    if (!login || login->status != 200)
        throw std::runtime_error("sync login failed: " + (login ? login->body : std::string("no answer")));
    return json(login)["access_token"].get<std::string>();
}

std::optional<DecodedJwt> decodeJwt(const std::string& token)
{
    const auto first = token.find('.');
    // Without a first dot, first + 1 wraps round to 0 and this search also finds nothing, so one
    // check after both is enough.
    const auto second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return std::nullopt;
    const auto header = fromBase64Url(token.substr(0, first));
    const auto claims = fromBase64Url(token.substr(first + 1, second - first - 1));
    const auto signature = fromBase64Url(token.substr(second + 1));
    if (!header || !claims || !signature)
        return std::nullopt;
    // The signature covers the encoded text, so the first two segments are kept undecoded:
    // "aa.bb.cc" gives "aa.bb". Header or claims that are not JSON become discarded values, while
    // the result itself is still set.
    return DecodedJwt{nlohmann::json::parse(*header, nullptr, false), nlohmann::json::parse(*claims, nullptr, false),
                      token.substr(0, second), *signature};
}

bool verifiesWith(const std::string& token, const nlohmann::json& jwks)
{
    const auto jwt = decodeJwt(token);
    // Any other algorithm is refused before a key is looked up.
    if (!jwt || jwt->header.value("alg", "") != "RS256")
        return false;
    for (const auto& jwk : jwks.value("keys", nlohmann::json::array())) {
        if (jwk.value("kid", "") != jwt->header.value("kid", ""))
            continue;
        const auto key = publicKeyFromJwk(jwk);
        std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
        // The first key with a matching kid decides, and later ones are not tried. A null key ends
        // the expression before it is used. OpenSSL returns 0 for a wrong signature and may return
        // negative values for errors, hence the comparison with 1.
        return key && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
            && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(jwt->signature.data()), jwt->signature.size(),
                                reinterpret_cast<const unsigned char*>(jwt->signingInput.data()), jwt->signingInput.size())
            == 1;
    }
    return false;
}

std::string signJwt(const nlohmann::json& claims, const std::string& pemFile, const std::string& kid)
{
    FILE* file = std::fopen(pemFile.c_str(), "r");
    if (!file)
        throw std::runtime_error("cannot read " + pemFile);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    // Closed before the key is checked, so the file is released on the failing path as well.
    std::fclose(file);
    if (!key)
        throw std::runtime_error("no key in " + pemFile);
    // The kid selects the key during verification, so it has to name the public half of the key in
    // pemFile.
    const nlohmann::json header{{"alg", "RS256"}, {"kid", kid}, {"typ", "JWT"}};
    const std::string input = base64Url(header.dump()) + "." + base64Url(claims.dump());
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    // With a null buffer this call only reports the largest signature size. The second call signs
    // and sets length to the bytes really written.
    EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    signature.resize(length);
    return input + "." + base64Url(signature);
}

RawConnection::RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ten seconds for each receive. After that recv fails, so a silent server cannot block a test
    // for ever.
    timeval timeout{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // A failed connection does not throw; it is only recorded in m_connected.
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection()
{
    ::close(m_fd);
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // The kernel may accept only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL
        // turns writing to a closed connection into an error return instead of a SIGPIPE that
        // would end the test process.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::string RawConnection::answer()
{
    for (;;) {
        const auto headEnd = m_received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const auto at = m_received.find("Content-Length: ");
            // The 16 skips the header name, colon and space. If the header is absent, find returns
            // npos, which is not below headEnd, so the answer counts as having no body; text
            // inside the body is ignored in the same way.
            const std::size_t length = at < headEnd ? std::stoul(m_received.substr(at + 16)) : 0;
            // The 4 is the blank line after the head. With headEnd at 50 and a length of 10, 64
            // bytes must have arrived.
            if (m_received.size() >= headEnd + 4 + length) {
                std::string whole = m_received.substr(0, headEnd + 4 + length);
                // Removes just this answer; bytes of a following one stay for the next call.
                m_received.erase(0, whole.size());
                return whole;
            }
        }
        // An empty string means the connection ended, failed or timed out before a whole answer
        // came.
        if (!receive())
            return {};
    }
}

bool RawConnection::endedByServer()
{
    // Reads until the server closes or the timeout passes. Bytes left over from before or arriving
    // now make the result false, and so does a timeout, since that does not set m_ended.
    while (receive()) {
    }
    return m_ended && m_received.empty();
}

bool RawConnection::receive()
{
    char buffer[4096];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (got > 0)
        m_received.append(buffer, std::size_t(got));
    else
        m_ended = got == 0 || errno == ECONNRESET;
    return got > 0;
}

std::int64_t now()
{
    // Whole seconds since the Unix epoch, the unit of JWT time claims such as exp and iat.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace devcloudtest
