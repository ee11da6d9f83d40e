#pragma once

#include "cloud/HostedAuth.h"
#include "platform/MainQueue.h"

#include <map>

namespace testsupport {

// A hosted authentication client whose user and tokens a test sets, calling its
// listeners as the real one does: soon after registration, then on each change.
class ScriptedAuth final : public cloud::HostedAuth
{
public:
    std::optional<cloud::AuthUser> currentUser() const override { return user; }
    void getIDToken(std::function<void(std::optional<QString>, std::optional<QString>)> completion) override
    {
        platform::MainQueue::async([this, completion] {
            if (tokenError)
                completion(std::nullopt, tokenError);
            else
                completion(idToken, std::nullopt);
        });
    }
    void signIn(const cloud::GoogleCredential&, std::function<void(std::optional<QString>)> completion) override
    {
        completion(std::nullopt);
    }
    std::optional<QString> signOut() override
    {
        if (signOutError)
            return signOutError;
        setUser(std::nullopt);
        return std::nullopt;
    }
    ListenerHandle addStateDidChangeListener(StateListener listener) override
    {
        const int handle = ++m_next;
        m_listeners[handle] = std::move(listener);
        platform::MainQueue::async([this, handle] { notify(handle); });
        return handle;
    }
    void removeStateDidChangeListener(ListenerHandle handle) override { m_listeners.erase(handle); }

    void setUser(std::optional<cloud::AuthUser> u)
    {
        user = std::move(u);
        for (const auto& [handle, l] : m_listeners)
            platform::MainQueue::async([this, handle = handle] { notify(handle); });
    }
    int listenerCount() const { return int(m_listeners.size()); }
    // The process that registered the listeners has ended: the remembered user
    // and tokens stay, the listeners go (calls already queued find none).
    void forgetListeners() { m_listeners.clear(); }

    std::optional<cloud::AuthUser> user;
    QString idToken;
    std::optional<QString> tokenError;
    std::optional<QString> signOutError;

private:
    void notify(int handle)
    {
        if (auto it = m_listeners.find(handle); it != m_listeners.end()) {
            auto listener = it->second; // may remove itself
            listener(user);
        }
    }
    std::map<int, StateListener> m_listeners;
    int m_next = 0;
};

} // namespace testsupport
