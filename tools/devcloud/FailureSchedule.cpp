/*
 * Keeps one failure rule per endpoint and hands out the one that fits a request path, counting
 * down its uses. The same mutex guards the rules and the shutdown flag that cuts delays short.
 */
#include "FailureSchedule.h"

namespace devcloud {

// The slash check keeps whole segments together: "/a" covers "/a" and "/a/b" but not "/ab".
bool pathIsUnder(std::string_view path, std::string_view prefix)
{
    if (path == prefix)
        return true;
    if (!prefix.empty() && prefix.back() == '/')
        return path.starts_with(prefix);
    return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

void FailureSchedule::add(FailureRule rule)
{
    std::lock_guard lock(m_mutex);
    m_rules[rule.endpoint] = std::move(rule);
}

void FailureSchedule::clear()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

std::optional<FailureRule> FailureSchedule::take(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    auto best = m_rules.end();
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (pathIsUnder(path, it->first) && (best == m_rules.end() || it->first.size() > best->first.size()))
            best = it;
    }
    if (best == m_rules.end())
        return std::nullopt;
    // Copied before the countdown, which may erase the entry. With times 2, the second take erases
    // it; times 0 skips the countdown and stays.
    FailureRule rule = best->second;
    if (best->second.times > 0 && --best->second.times == 0)
        m_rules.erase(best);
    return rule;
}

bool FailureSchedule::wait(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_mutex);
    // Sleeping releases the mutex, so other requests can still take rules.
    return !m_wake.wait_for(lock, delay, [this] { return m_shutdown; });
}

void FailureSchedule::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
}

} // namespace devcloud
