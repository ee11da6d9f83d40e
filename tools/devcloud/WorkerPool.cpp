/*
 * Runs queued jobs on threads started on demand and kept until shutdown. enqueue() adds a job and
 * starts or wakes a worker, and work() takes jobs in order; one mutex guards their shared state.
 */
#include "WorkerPool.h"

namespace devcloud {

WorkerPool::WorkerPool(std::size_t maxWorkers) : m_maxWorkers(std::max<std::size_t>(1, maxWorkers))
{
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_jobs.push_back(std::move(job));
    // Every idle worker may already be woken for an earlier job.
    if (m_jobs.size() > m_idle && m_workers.size() < m_maxWorkers)
        m_workers.emplace_back([this] { work(); });
    else
        m_wake.notify_one();
}

void WorkerPool::shutdown()
{
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out under the lock but joined without it, since workers need the mutex to finish.
        // A repeated call finds no threads left to join.
        workers.swap(m_workers);
    }
    m_wake.notify_all();
    for (auto& worker : workers)
        worker.join();
}

void WorkerPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
        --m_idle;
        if (m_jobs.empty())
            return; // stopping, and nothing left to run
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace devcloud
