/*
 * Keeps one table of storyboards for the process, and in each a map from identifier to the factory
 * that builds its widget on demand.
 */
#include "platform/Storyboard.h"

namespace platform {

Storyboard& Storyboard::named(const QString& name)
{
    static std::map<QString, std::unique_ptr<Storyboard>> storyboards;
    // The lookup inserts an empty slot for a new name. Holding the storyboard by pointer keeps
    // returned references valid while the map grows.
    auto& slot = storyboards[name];
    if (!slot)
        slot = std::make_unique<Storyboard>(name);
    return *slot;
}

void Storyboard::registerController(const QString& identifier, Factory factory)
{
    m_factories[identifier] = std::move(factory);
}

bool Storyboard::contains(const QString& identifier) const
{
    return m_factories.count(identifier) > 0;
}

QStringList Storyboard::identifiers() const
{
    QStringList ids;
    for (const auto& [id, factory] : m_factories)
        ids.append(id);
    return ids;
}

std::unique_ptr<QWidget> Storyboard::instantiateController(const QString& identifier) const
{
    const auto it = m_factories.find(identifier);
    // Calling an empty std::function would throw, so it counts as unknown.
    if (it == m_factories.end() || !it->second)
        return nullptr;
    return it->second();
}

} // namespace platform
