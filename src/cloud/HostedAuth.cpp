/*
 * Chooses the authentication client the process uses, a replacement if one is set and otherwise a
 * real one built on first use, and supplies the default refusal for providers a client does not
 * support.
 */
#include "cloud/HostedAuth.h"

#include "cloud/HostedAuthClient.h"
#include "cloud/KeychainSecretStore.h"
#include "platform/Bundle.h"
#include "platform/InstallationSettings.h"

#include <QCoreApplication>

namespace cloud {

namespace {
HostedAuth* g_replacement = nullptr;
}

HostedAuth& HostedAuth::auth()
{
    if (g_replacement)
        return *g_replacement;
    // Kept for the life of the process (never destroyed after the event loop is gone).
    static HostedAuth* const client = [] {
        auto settings = HostedAuthSettings::fromSettings(platform::InstallationSettings::hostedServices());
        // Taken before the settings are moved into the client.
        const QString itemName = HostedAuthClient::keychainItemName(settings.projectId);
        return new HostedAuthClient(std::move(settings), std::make_unique<KeychainSecretStore>(platform::Bundle::identifier()), itemName);
    }();
    return *client;
}

void HostedAuth::setAuth(std::unique_ptr<HostedAuth> client)
{
    delete g_replacement;
    // Ownership passes to the global pointer; with nullptr, auth() falls back to the real client.
    g_replacement = client.release();
}

void HostedAuth::signInWithOAuthCredential(const OAuthCredential& credential, std::function<void(std::optional<QString>)> completion)
{
    // Queued, so the completion runs after this call has returned.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [completion, provider = credential.providerID] {
        completion(QStringLiteral("The sign-in provider %1 is not supported.").arg(provider));
    }, Qt::QueuedConnection);
}

} // namespace cloud
