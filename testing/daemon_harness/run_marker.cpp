#include "testing/daemon_harness/run_marker.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace daemon_harness {

namespace {

// The environment block of pid: entries each ended by a zero byte. Empty
// when the process is gone or cannot be looked at.
std::string environmentOf(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor == -1)
        return {};
    std::string block;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(descriptor, chunk, sizeof chunk)) > 0)
        block.append(chunk, static_cast<size_t>(got));
    ::close(descriptor);
    return block;
}

} // namespace

bool RunMarker::isCarriedBy(pid_t pid) const
{
    if (pid <= 0)
        return false;
    const std::string block = environmentOf(pid);
    const std::string wanted = entry_ + '\0';
    // An entry starts the block or follows the zero byte that ends another.
    return block.compare(0, wanted.size(), wanted) == 0 || block.find('\0' + wanted) != std::string::npos;
}

std::vector<pid_t> RunMarker::carriers() const
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number <= 0)
            continue;
        const pid_t pid = static_cast<pid_t>(number);
        if (pid != self && isCarriedBy(pid))
            found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

} // namespace daemon_harness
