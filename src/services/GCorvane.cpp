/*
 * Signs the user in through OAuth and keeps the resulting authorization in memory and in the
 * keychain. startAuthorization() discovers the issuer's endpoints and then presents the request;
 * resumeAuthorizationFlow() hands the redirect URL to the waiting flow. New, restored, changed and
 * failed authorizations all pass through setAuthorization(), which moves the delegates, counts the
 * change and updates the saved item. The asynchronous callbacks hold a QPointer, so they do not
 * reach into an object that has been destroyed.
 */
#include "services/GCorvane.h"

#include "cloud/KeychainSecretStore.h"
#include "cloud/OidcClient.h"
#include "platform/Bundle.h"
#include "platform/InstallationSettings.h"
#include "platform/SystemLog.h"

#include <QPointer>

namespace {
GCorvane* g_shared = nullptr;
}

QString GCorvaneError::localizedDescription() const
{
    return QStringLiteral("The operation couldn\u2019t be completed. (Quillmere.GCorvaneError error %1.)").arg(int(m_case));
}

QString GCorvane::Settings::redirectUri() const
{
    if (clientId.isEmpty())
        return QString();
    // The client ID's dotted parts are reversed to form the URI scheme: "123.apps.example" gives
    // "example.apps.123:/oauthredirect".
    QStringList parts = clientId.split(QLatin1Char('.'));
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('.')) + QStringLiteral(":/oauthredirect");
}

GCorvane::Settings GCorvane::Settings::fromInstallation()
{
    const auto& settings = platform::InstallationSettings::installation();
    return Settings{settings.string("oauthIssuer"), settings.string("oauthClientId"), settings.string("oauthClientSecret")};
}

GCorvane& GCorvane::shared()
{
    if (!g_shared) {
        // Kept for the life of the process.
        g_shared = new GCorvane(std::make_unique<cloud::OidcClient>(),
                                std::make_unique<cloud::KeychainStore>(std::make_unique<cloud::KeychainSecretStore>(platform::Bundle::identifier())),
                                Settings::fromInstallation());
    }
    return *g_shared;
}

void GCorvane::setShared(std::unique_ptr<GCorvane> instance)
{
    // References obtained from shared() dangle after this. Passing nullptr makes the next shared()
    // build the regular instance again.
    delete g_shared;
    g_shared = instance.release();
}

const QString& GCorvane::bundleIdentifier()
{
    static const QString identifier = platform::Bundle::identifier();
    return identifier;
}

const QString& GCorvane::keychainItemName()
{
    static const QString name = bundleIdentifier() + QStringLiteral("GoogleAuthorization");
    return name;
}

GCorvane::GCorvane(std::unique_ptr<cloud::OAuthClient> oauth, std::unique_ptr<cloud::KeychainStore> keychain, Settings settings)
    : m_oauth(std::move(oauth)), m_keychain(std::move(keychain)), m_settings(std::move(settings))
{
}

GCorvane::~GCorvane()
{
    // The auth state is shared and may outlive this object, so its delegate pointers to us must be
    // cleared.
    detachFrom(m_authorization);
}

void GCorvane::appendScope(const QString& scope)
{
    // The list is read when the request is built, after discovery; a scope added later counts from
    // the next sign-in.
    if (!m_scopes.contains(scope))
        m_scopes.append(scope);
}

// An empty client ID throws before anything is requested, and the completion is not called then.
void GCorvane::startAuthorization(Completion completion)
{
    const QString redirectUri = m_settings.redirectUri();
    if (redirectUri.isEmpty())
        throw GCorvaneError::plistValueEmpty(QStringLiteral("The value for RedirectUri seems to be wrong, did you forget to set it up?"));
    if (m_settings.clientId.isEmpty())
        throw GCorvaneError::plistValueEmpty(QStringLiteral("The value for ClientId seems to be wrong, did you forget to set it up?"));

    const QUrl issuer(m_settings.issuer);
    const QUrl redirectUrl(redirectUri);
    m_oauth->discoverConfiguration(issuer, [self = QPointer<GCorvane>(this), redirectUrl, completion](
                                               std::optional<cloud::ServiceConfiguration> configuration, std::optional<cloud::Error> error) {
        if (self)
            self->handleDiscoveredConfiguration(configuration, error, redirectUrl, completion);
    });
}

void GCorvane::handleDiscoveredConfiguration(const std::optional<cloud::ServiceConfiguration>& configuration,
                                             const std::optional<cloud::Error>& error, const QUrl& redirectUrl,
                                             Completion completion)
{
    if (!configuration) {
        // Not reported to the caller; logged so a wrong issuer setting can be found.
        if (error)
            platform::SystemLog::write("Discovery error: " + error->localizedDescription());
        setAuthorization(nullptr);
        if (completion)
            completion(false, SignInFailure{SignInFailure::Step::Discovery, error});
        return;
    }
    const cloud::AuthorizationRequest request(*configuration, m_settings.clientId, m_settings.clientSecret, m_scopes,
                                              redirectUrl, QStringLiteral("code"));
    // One flow is kept at a time, so an earlier one still waiting for its redirect is cancelled
    // before it is replaced.
    if (m_currentAuthorizationFlow)
        m_currentAuthorizationFlow->cancel();
    m_currentAuthorizationFlow = m_oauth->presentAuthorizationRequest(
        request, [self = QPointer<GCorvane>(this), completion](std::shared_ptr<cloud::AuthState> state, std::optional<cloud::Error> error) {
            if (self)
                self->handleAuthorizationResult(state, error, completion);
        });
}

void GCorvane::handleAuthorizationResult(const std::shared_ptr<cloud::AuthState>& authState,
                                         const std::optional<cloud::Error>& error, Completion completion)
{
    // The state decides the outcome. It is stored before the completion runs, so the callback
    // already sees the new authorization.
    if (authState) {
        setAuthorization(std::make_shared<cloud::KeychainAuthorization>(authState));
    } else {
        setAuthorization(nullptr);
        if (error)
            platform::SystemLog::write("Authorization error: " + error->localizedDescription());
    }
    if (!completion)
        return;
    if (authState)
        completion(true, std::nullopt);
    else
        completion(false, SignInFailure{SignInFailure::Step::Authorization, error});
}

void GCorvane::setAuthorization(std::shared_ptr<cloud::KeychainAuthorization> authorization)
{
    // Setting the same object again neither counts as a change nor writes to the keychain.
    // Clearing an already empty authorization does count, which makes a restore in progress drop
    // its result.
    if (m_authorization && m_authorization == authorization)
        return;
    // A new wrapper around the same state keeps the delegates, as happens on every state change.
    if (!authorization || !m_authorization || authorization->authState() != m_authorization->authState())
        detachFrom(m_authorization);
    m_authorization = std::move(authorization);
    ++m_authorizationChanges;
    // Clearing leaves the saved keychain item in place; resetAuthorization() removes it itself.
    if (!m_authorization)
        return;
    const auto& state = m_authorization->authState();
    state->setErrorDelegate(this);
    state->setStateChangeDelegate(this);
    if (m_authorization->canAuthorize())
        m_keychain->saveAuthorization(*m_authorization, keychainItemName());
    else
        m_keychain->removeAuthorization(keychainItemName());
}

void GCorvane::detachFrom(const std::shared_ptr<cloud::KeychainAuthorization>& authorization)
{
    // A state we no longer keep must not call back into us.
    if (!authorization || !authorization->authState())
        return;
    cloud::AuthState& state = *authorization->authState();
    // Cleared only while it still points to us, so a delegate set by someone else stays.
    if (state.errorDelegate() == this)
        state.setErrorDelegate(nullptr);
    if (state.stateChangeDelegate() == this)
        state.setStateChangeDelegate(nullptr);
}

bool GCorvane::resumeAuthorizationFlow(const QUrl& url, std::function<void(bool)> completion)
{
    bool result = false;
    if (m_currentAuthorizationFlow) {
        if (m_currentAuthorizationFlow->resumeExternalUserAgentFlow(url)) {
            // A flow that rejects the URL is kept, so a later matching URL can still finish it.
            // The result tells only whether the URL was taken; the sign-in's outcome goes to the
            // completion given to startAuthorization().
            m_currentAuthorizationFlow.reset();
            result = true;
        } else {
            platform::SystemLog::write("Couldn't resume authorization flow!");
        }
    }
    if (completion)
        completion(result);
    return result;
}

bool GCorvane::hasValidAuthorization() const
{
    return m_authorization && m_authorization->canAuthorize();
}

void GCorvane::restoreAuthorization(std::function<void()> done)
{
    // The loaded item is used only if nothing changed meanwhile. If the count is 3 here and a
    // sign-in raises it to 4, the older saved authorization is dropped. done runs in either case,
    // even when nothing was found.
    const quint64 changes = m_authorizationChanges;
    m_keychain->authorizationFromKeychain(keychainItemName(), [self = QPointer<GCorvane>(this), changes, done](
                                                                  std::shared_ptr<cloud::KeychainAuthorization> authorization) {
        if (self && authorization && self->m_authorizationChanges == changes)
            self->setAuthorization(std::move(authorization));
        if (done)
            done();
    });
}

void GCorvane::resetAuthorization()
{
    m_keychain->removeAuthorization(keychainItemName());
    setAuthorization(nullptr);
}

void GCorvane::handleAuthStateChange(cloud::AuthState& state)
{
    if (!m_authorization)
        return;
    // The fresh wrapper gets past the same-object check in setAuthorization(), so the changed
    // state is saved again. shared_from_this() needs the state to be owned by a shared_ptr.
    setAuthorization(std::make_shared<cloud::KeychainAuthorization>(state.shared_from_this()));
    if (stateChangeCallback)
        stateChangeCallback(state);
}

void GCorvane::handleAuthStateError(cloud::AuthState& state, const cloud::Error& error)
{
    if (!m_authorization)
        return;
    // The flow and the authorization go before the callback runs, so hasValidAuthorization()
    // already answers false inside it.
    m_currentAuthorizationFlow.reset();
    setAuthorization(nullptr);
    if (errorCallback)
        errorCallback(state, error);
}
