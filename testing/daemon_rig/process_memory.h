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

// What of a process's resident memory is code that an emulator (qemu-arm)
// translated, in kB: its anonymous writable and executable buffer, which
// takes another 2 MB whenever the code first run fills the part in use, a
// step that says nothing of the daemon's own memory. 0 natively.
inline uint64_t emulatorCodeKb(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    uint64_t total = 0;
    bool inCodeBuffer = false;
    for (std::string line; std::getline(maps, line);) {
        const std::string::size_type space = line.find(' ');
        if (space != std::string::npos && line[space - 1] != ':') {
            // A mapping's first line: range, permissions, offset, device, inode, path.
            const std::string rest = line.substr(space + 1);
            inCodeBuffer = rest.rfind("rwxp ", 0) == 0 && rest.find('/') == std::string::npos &&
                           rest.find('[') == std::string::npos;
        } else if (inCodeBuffer && line.rfind("Rss:", 0) == 0) {
            total += std::strtoull(line.c_str() + 4, nullptr, 10);
        }
    }
    return total;
}

// The peak resident memory of a process, in kB, less the emulator's
// translated code as it is now (it only grows, so its part of the peak is at
// most this); 0 when it cannot be read.
inline uint64_t peakResidentKb(pid_t pid)
{
    const uint64_t peak = statusKb(pid, "VmHWM");
    const uint64_t code = emulatorCodeKb(pid);
    return peak > code ? peak - code : 0;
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
