/*
 * Keeps authorizations in the secret store as compact JSON, each under a name the caller picks.
 * Saving and removing report nothing back to the caller and only print failures; loading answers
 * through its completion, with null whenever no usable authorization was found.
 */
#include "cloud/KeychainStore.h"

#include "platform/Console.h"

#include <QJsonDocument>

namespace cloud {

KeychainAuthorization::KeychainAuthorization(std::shared_ptr<AuthState> authState) : m_authState(std::move(authState)) {}

// False without a state, so a caller need not test for one first.
bool KeychainAuthorization::canAuthorize() const
{
    return m_authState && m_authState->isAuthorized();
}

KeychainStore::KeychainStore(std::unique_ptr<SecretStore> secrets) : m_secrets(std::move(secrets)) {}

void KeychainStore::saveAuthorization(const KeychainAuthorization& authorization, const QString& name)
{
    // With no state nothing is written, and an item already stored under this name stays as it
    // was.
    if (!authorization.authState())
        return;
    const QByteArray data = QJsonDocument(authorization.authState()->toJson()).toJson(QJsonDocument::Compact);
    m_secrets->write(name, data, [name](std::optional<QString> error) {
        if (error)
            platform::Console::print("Unable to save the authorization " + name + " in the keychain: " + *error);
    });
}

// Each path calls the completion once. A failed read and unreadable content are also printed.
void KeychainStore::authorizationFromKeychain(const QString& name, std::function<void(std::shared_ptr<KeychainAuthorization>)> completion)
{
    m_secrets->read(name, [name, completion = std::move(completion)](std::optional<QByteArray> data, std::optional<QString> error) {
        if (error) {
            platform::Console::print("Unable to read the authorization " + name + " from the keychain: " + *error);
            return completion(nullptr);
        }
        // Nothing stored under the name is an ordinary outcome, so it is not printed.
        if (!data)
            return completion(nullptr);
        const QJsonDocument document = QJsonDocument::fromJson(*data);
        // Text that is not JSON gives a null document, which is no object, so it ends in the same
        // branch as a state that AuthState::fromJson turns down. The item itself is left in the
        // keychain.
        auto state = document.isObject() ? AuthState::fromJson(document.object()) : nullptr;
        if (!state) {
            platform::Console::print("The authorization " + name + " in the keychain cannot be read; it is ignored.");
            return completion(nullptr);
        }
        completion(std::make_shared<KeychainAuthorization>(std::move(state)));
    });
}

void KeychainStore::removeAuthorization(const QString& name)
{
    m_secrets->remove(name, [name](std::optional<QString> error) {
        if (error)
            platform::Console::print("Unable to remove the authorization " + name + " from the keychain: " + *error);
    });
}

} // namespace cloud
