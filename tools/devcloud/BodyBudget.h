#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace devcloud {

// What the request bodies being read and handled at one time may hold, across
// all connections. A body takes its share before it is read and gives it back
// once its request is handled. Large bodies may fill only part of the budget,
// so that peers holding large bodies (or sending them slowly) still leave
// room for the many small requests.
class BodyBudget
{
public:
    static constexpr std::size_t kDefaultBytes = 64 * 1024 * 1024;
    // Bodies up to this size are small.
    static constexpr std::size_t kSmallBytes = 64 * 1024;

    // What a body holds of the budget; given back on destruction.
    class Share
    {
    public:
        Share(BodyBudget& budget, std::size_t bytes) : m_budget(&budget), m_bytes(bytes) {}
        ~Share();
        Share(Share&& other) noexcept : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes) {}
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        Share& operator=(Share&&) = delete;

    private:
        BodyBudget* m_budget;
        std::size_t m_bytes;
    };

    // `onDrained` runs (outside the lock) once shares of at least `drainAfter`
    // bytes in all have gone back and none is held any more, or once shares of
    // the whole budget have gone back under steady load.
    BodyBudget(std::size_t bytes, std::function<void()> onDrained, std::size_t drainAfter = 1024 * 1024);

    // A share of `bytes`, waiting up to `wait` for room; none when there was none.
    std::optional<Share> take(std::size_t bytes, std::chrono::milliseconds wait);
    // The largest share one body may hold.
    std::size_t largest() const { return m_largeBytes; }

private:
    void giveBack(std::size_t bytes);
    bool fits(std::size_t bytes) const;

    const std::size_t m_bytes;
    // What large bodies may fill: three quarters.
    const std::size_t m_largeBytes;
    const std::function<void()> m_onDrained;
    const std::size_t m_drainAfter;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::size_t m_used = 0;
    // Bytes given back since `onDrained` last ran.
    std::size_t m_sinceDrained = 0;
};

} // namespace devcloud
