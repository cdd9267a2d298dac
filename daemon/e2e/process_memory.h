#pragma once
// The resident memory of the daemon under test, as the kernel counts it, and
// a sanitizer setting without which the count would mean little.

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace daemon_e2e {

// A "Vm..." line of the process's status, in kB; 0 when it cannot be read.
inline uint64_t statusKb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = field + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// The peak resident memory of a process, in kB; 0 when it cannot be read.
inline uint64_t peakResidentKb(pid_t pid)
{
    return statusKb(pid, "VmHWM");
}

// Quarantined memory of the sanitizer build would count as resident though
// the daemon has freed it; the setting means nothing to other builds. Set
// before the daemon starts.
class NoAllocatorQuarantine {
public:
    NoAllocatorQuarantine()
    {
        if (const char* value = std::getenv(variable))
            previous_ = value;
        const std::string options =
            previous_.value_or("") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
        ::setenv(variable, options.c_str(), 1);
    }
    ~NoAllocatorQuarantine()
    {
        if (previous_)
            ::setenv(variable, previous_->c_str(), 1);
        else
            ::unsetenv(variable);
    }
    NoAllocatorQuarantine(const NoAllocatorQuarantine&) = delete;
    NoAllocatorQuarantine& operator=(const NoAllocatorQuarantine&) = delete;

private:
    static constexpr const char* variable = "ASAN_OPTIONS";
    std::optional<std::string> previous_;
};

} // namespace daemon_e2e
