#pragma once

#include "cloud/AuthState.h"
#include "cloud/SecretStore.h"

#include <functional>
#include <memory>

namespace cloud {

// An authorization kept in the keychain: an auth state that can tell whether it
// can still authorize requests. Two authorizations are equal only when they are
// the same object (a new one made from a changed state is a new authorization).
class KeychainAuthorization
{
public:
    explicit KeychainAuthorization(std::shared_ptr<AuthState> authState);

    const std::shared_ptr<AuthState>& authState() const { return m_authState; }
    bool canAuthorize() const;

private:
    std::shared_ptr<AuthState> m_authState;
};

// Saves, loads and removes authorizations in the keychain by name. Failures are
// printed (without any token) and leave the keychain as it was.
class KeychainStore
{
public:
    explicit KeychainStore(std::unique_ptr<SecretStore> secrets);

    void saveAuthorization(const KeychainAuthorization& authorization, const QString& name);
    // Nothing when no authorization is saved under the name, or it cannot be read.
    void authorizationFromKeychain(const QString& name, std::function<void(std::shared_ptr<KeychainAuthorization>)> completion);
    void removeAuthorization(const QString& name);

    SecretStore& secrets() { return *m_secrets; }

private:
    std::unique_ptr<SecretStore> m_secrets;
};

} // namespace cloud
