/*
 * Builds the whole server in one constructor: data directory, keys, database, bound port, shared
 * context, then the services that use them. Requests are answered only once run() is called, after
 * the seed and routes are in place.
 */
#include "DevCloud.h"

#include "Seed.h"

#include <stdexcept>

namespace devcloud {

namespace {
std::filesystem::path prepareDataDir(const std::filesystem::path& dir)
{
    // An existing directory is no error here; the check below catches a path that is something
    // else.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir))
        throw std::runtime_error("cannot create the data directory " + dir.string());
    // The keys and the tokens' hashes are in here: owner only.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    return dir;
}
} // namespace

// Members are initialized in the header's order, which matters: the directory must exist before
// the database and keys, and the port must be bound before m_baseUrl, since port 0 gets its real
// number from bind. m_context comes after what it refers to and before the services that take it.
DevCloud::DevCloud(Options options)
    : m_options(std::move(options))
    , m_dataDir(prepareDataDir(m_options.dataDir))
    , m_database(m_dataDir / "devcloud.sqlite3")
    , m_providerKey(SigningKey::loadOrCreate(m_dataDir / "oidc-signing-key.pem"))
    , m_authKey(SigningKey::loadOrCreate(m_dataDir / "auth-signing-key.pem"))
    , m_server(m_failures)
    , m_baseUrl("http://127.0.0.1:" + std::to_string(m_server.bind(m_options.port)))
    , m_signInUser(m_baseUrl)
    , m_googleIdTokens(m_providerKey, m_baseUrl, std::nullopt)
    , m_idTokens(m_authKey, AuthService::issuerFor(m_options.projectId), m_options.projectId)
    , m_context{m_options, m_baseUrl, m_database, m_providerKey, m_authKey, m_googleIdTokens, m_idTokens, m_failures, m_signInUser, m_signInRefusals}
    , m_tree(m_database)
    , m_feedback(m_database)
    , m_oidc(m_context)
    , m_auth(m_context)
    , m_rtdb(m_context, m_tree)
    , m_web(m_context, m_feedback)
    , m_sync(m_context)
    , m_control(m_context, m_feedback, m_tree, m_sync)
{
    if (m_options.seedFile)
        applySeed(m_tree, readSeedFile(*m_options.seedFile, m_baseUrl));
    for (Service* service : std::initializer_list<Service*>{&m_oidc, &m_auth, &m_rtdb, &m_web, &m_sync, &m_control})
        m_server.add(*service);
}

} // namespace devcloud
