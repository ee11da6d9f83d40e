#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace devcloud {

// One lock per partition of the sync service: the uploads of a partition
// merge one after another, so each reads what the one before wrote and their
// versions follow in order, while the uploads of other partitions go on
// beside them. A partition's lock exists only while someone holds or awaits it.
class PartitionLocks
{
public:
    class Held
    {
    public:
        ~Held();
        Held(Held&& other) noexcept;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        Held& operator=(Held&&) = delete;

    private:
        friend class PartitionLocks;
        Held(PartitionLocks& locks, std::string partition, std::unique_lock<std::mutex> lock);

        PartitionLocks* m_locks;
        std::string m_partition;
        std::unique_lock<std::mutex> m_lock;
    };

    // Waits until no one else holds the partition.
    [[nodiscard]] Held lock(const std::string& partition);
    // How many hold or await the partition's lock.
    std::size_t users(const std::string& partition);

private:
    struct Entry
    {
        std::mutex mutex;
        std::size_t users = 0; // holding or waiting, under the map's mutex
    };

    void release(const std::string& partition);

    std::mutex m_mutex;
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
};

} // namespace devcloud
