#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devcloud {

// A failure a test asked for: requests to `endpoint` (a path, or a path prefix
// followed by "/...") wait `delay`, then answer `status` (0: answer normally).
struct FailureRule
{
    std::string endpoint;
    int status = 500;
    std::chrono::milliseconds delay{0};
    // How many requests it hits; 0 means every request until reset.
    int times = 1;
};

// The failures in force, shared by the control calls and the request path.
class FailureSchedule
{
public:
    // Replaces an earlier rule for the same endpoint.
    void add(FailureRule rule);
    void clear();
    // The rule for a request path (the longest matching endpoint), used up once.
    std::optional<FailureRule> take(std::string_view path);
    // Waits unless the server shuts down first; false when it did.
    bool wait(std::chrono::milliseconds delay);
    void shutdown();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, FailureRule> m_rules;
    bool m_shutdown = false;
};

// Whether `path` is `prefix` itself or lies below it.
bool pathIsUnder(std::string_view path, std::string_view prefix);

} // namespace devcloud
