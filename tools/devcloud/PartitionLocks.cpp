#include "PartitionLocks.h"

#include <utility>

namespace devcloud {

PartitionLocks::Held::Held(PartitionLocks& locks, std::string partition, std::unique_lock<std::mutex> lock)
    : m_locks(&locks), m_partition(std::move(partition)), m_lock(std::move(lock))
{
}

PartitionLocks::Held::Held(Held&& other) noexcept
    : m_locks(std::exchange(other.m_locks, nullptr))
    , m_partition(std::move(other.m_partition))
    , m_lock(std::move(other.m_lock))
{
}

PartitionLocks::Held::~Held()
{
    if (!m_locks)
        return;
    m_lock.unlock();
    m_locks->release(m_partition);
}

PartitionLocks::Held PartitionLocks::lock(const std::string& partition)
{
    Entry* entry;
    {
        std::lock_guard lock(m_mutex);
        auto& slot = m_entries[partition];
        if (!slot)
            slot = std::make_unique<Entry>();
        ++slot->users;
        entry = slot.get();
    }
    // The entry stays while this caller counts among its users.
    return Held(*this, partition, std::unique_lock(entry->mutex));
}

std::size_t PartitionLocks::users(const std::string& partition)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(partition);
    return it == m_entries.end() ? 0 : it->second->users;
}

void PartitionLocks::release(const std::string& partition)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(partition);
    if (it != m_entries.end() && --it->second->users == 0)
        m_entries.erase(it);
}

} // namespace devcloud
