#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devcloud {

// The server's workers: one per connection being served. A worker is started
// whenever a connection finds none free, up to `maxWorkers`, so many slow or
// waiting connections (long polls, peers still sending) leave others a worker
// instead of queueing them behind a fixed number. Started workers stay.
class WorkerPool final : public httplib::TaskQueue
{
public:
    explicit WorkerPool(std::size_t maxWorkers);
    ~WorkerPool() override;

    void enqueue(std::function<void()> job) override;
    // Runs what is queued, then joins every worker.
    void shutdown() override;

private:
    void work();

    const std::size_t m_maxWorkers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_workers;
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace devcloud
