#pragma once
// Every process that one start of the daemon leads to, the detached daemon
// included, inherits an environment entry unique to that start. Finding the
// entry in /proc tells the start's processes apart from every other one, and
// from a later process that happens to get a pid of the start again.

#include <string>
#include <sys/types.h>
#include <vector>

namespace daemon_harness {

class RunMarker {
public:
    static constexpr const char* variable = "QRVD_HARNESS_RUN";

    explicit RunMarker(const std::string& value) : entry_(std::string(variable) + "=" + value) {}

    // "QRVD_HARNESS_RUN=<value>", as it goes into the environment.
    const std::string& entry() const { return entry_; }
    // False as well once the process has ended, even before it is reaped:
    // an ended process shows an empty environment.
    bool isCarriedBy(pid_t pid) const;
    // Every running process that carries the entry, this one excepted.
    std::vector<pid_t> carriers() const;

private:
    std::string entry_;
};

} // namespace daemon_harness
