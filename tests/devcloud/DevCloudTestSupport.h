#pragma once

#include "support/DevCloudProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Helpers of the stand-in's tests. The token checks here are written apart
// from the server's own code, so a fault in one is not repeated by the other.
namespace devcloudtest {

inline constexpr const char* kClientId = "000000000000-quillmeredev.apps.googleusercontent.com";
inline constexpr const char* kRedirectUri = "com.googleusercontent.apps.000000000000-quillmeredev:/oauthredirect";
inline constexpr const char* kApiKey = "AIzaSyQuillmereDevCloudLocalKey00000000";
inline constexpr const char* kProjectId = "quillmere-dev";
// RFC 7636's example pair.
inline constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
inline constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

httplib::Client client(const DevCloudProcess& cloud);
// The body as JSON; a discarded value when it is none.
nlohmann::json json(const httplib::Result& result);
httplib::Result postJson(httplib::Client& client, const std::string& path, const nlohmann::json& body);

// The authorize endpoint's answer: status and the redirect's query.
struct Authorization
{
    int status = 0;
    std::string location;
    std::map<std::string, std::string> query;
};
std::map<std::string, std::string> authorizeParams();
Authorization authorize(httplib::Client& client, const std::map<std::string, std::string>& params);
// The same with parameters in order, which may repeat.
Authorization authorize(httplib::Client& client, const std::vector<std::pair<std::string, std::string>>& params);
httplib::Result exchangeCode(httplib::Client& client, const std::string& code, const std::string& verifier = kVerifier,
                             const std::string& redirectUri = kRedirectUri, const std::string& clientId = kClientId);
// Authorize and exchange with the default parameters: the token answer.
nlohmann::json googleTokens(httplib::Client& client);
// signInWithIdp with a Google ID token: the answer's result.
httplib::Result signInWithIdp(httplib::Client& client, const std::string& googleIdToken, const std::string& apiKey = kApiKey);
// A whole sign-in: the hosted service's answer (localId, idToken, refreshToken, ...).
nlohmann::json signedInUser(httplib::Client& client);
// A whole sign-in and the sync service's login with its ID token: the access token.
std::string syncAccessToken(httplib::Client& client);

struct DecodedJwt
{
    nlohmann::json header;
    nlohmann::json claims;
    std::string signingInput;
    std::string signature;
};
std::optional<DecodedJwt> decodeJwt(const std::string& token);
// Whether the token's RS256 signature verifies with the key of its "kid" in the JWKS.
bool verifiesWith(const std::string& token, const nlohmann::json& jwks);
// Signs claims with a PEM private key file (the server's own, read from its data directory).
std::string signJwt(const nlohmann::json& claims, const std::string& pemFile, const std::string& kid);

std::int64_t now();

// A connection of the test's own, to send a request's head and as much of its
// body as the test wants, and to see whether the server ends the connection.
class RawConnection
{
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes);
    // The next answer's status line, headers and body (by its Content-Length);
    // empty when the connection ended before a whole answer.
    std::string answer();
    // Whether the server ends the connection (within the receive time-out)
    // without answering anything more.
    bool endedByServer();

private:
    bool receive();

    int m_fd;
    bool m_connected = false;
    bool m_ended = false;
    std::string m_received;
};

// One server for the tests of a suite; failures and the chosen user are reset before each test.
class DevCloudSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { cloud = std::make_unique<DevCloudProcess>(); }
    static void TearDownTestSuite() { cloud.reset(); }
    void SetUp() override { http.Post("/__control/reset"); }

    static inline std::unique_ptr<DevCloudProcess> cloud;
    httplib::Client http = client(*cloud);
};

} // namespace devcloudtest
