/*
 * Delivers posted values to the handlers registered under a name. The centre holds weak pointers
 * only; the token returned by addObserver owns the entry, so dropping the token ends the
 * observation.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        reset();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

NotificationCenter::Token::~Token()
{
    reset();
}

void NotificationCenter::Token::reset()
{
    // The flag is needed besides the release: a post in progress may hold its own reference to the
    // entry and would otherwise still call it.
    if (m_entry)
        m_entry->removed = true;
    m_entry.reset();
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler)
{
    auto entry = std::make_shared<Token::Entry>();
    entry->name = name;
    entry->handler = std::move(handler);
    m_entries.push_back(entry);
    return Token(entry);
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    // Take strong references first: a handler may add or remove observers.
    std::vector<std::shared_ptr<Token::Entry>> targets;
    for (const auto& weak : m_entries) {
        if (auto entry = weak.lock(); entry && !entry->removed && entry->name == name)
            targets.push_back(std::move(entry));
    }
    // Observers added during this round are not in the copied list and first hear the next post.
    // One removed by an earlier handler is caught by the second check.
    for (const auto& entry : targets) {
        if (!entry->removed)
            entry->handler(object);
    }
    std::erase_if(m_entries, [](const std::weak_ptr<Token::Entry>& w) {
        auto e = w.lock();
        return !e || e->removed;
    });
}

int NotificationCenter::observerCount(const QString& name) const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& w) {
        auto e = w.lock();
        return e && !e->removed && e->name == name;
    }));
}

} // namespace platform
