#include "testing/daemon_harness/rename_counter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace daemon_harness {

RenameCounter::RenameCounter(const std::string& folder, Counted counted)
{
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ == -1)
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    // The kernel merges an event into the one before it while that is still
    // unread and alike in kind and name (a rename's cookie does not count),
    // so renames onto one name with nothing else watched between them would
    // count as one: saves of the queue file alone, read after a burst,
    // counted a tenth of them. So the events that must come between two
    // counted ones are watched too: a file renamed from this folder before
    // each rename onto a name (the temporary file), and before each creation
    // of a name its removal or rename away.
    counted_ = counted == Counted::Renames ? IN_MOVED_TO : IN_CREATE;
    const uint32_t between = counted == Counted::Renames ? IN_MOVED_FROM : IN_DELETE | IN_MOVED_FROM;
    if (::inotify_add_watch(descriptor_, folder.c_str(), counted_ | between) == -1) {
        const int error = errno;
        ::close(descriptor_);
        throw std::system_error(error, std::generic_category(), "inotify_add_watch " + folder);
    }
}

RenameCounter::~RenameCounter()
{
    ::close(descriptor_);
}

size_t RenameCounter::count(const std::string& name)
{
    takeEvents();
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
}

void RenameCounter::reset()
{
    takeEvents();
    counts_.clear();
}

void RenameCounter::takeEvents()
{
    alignas(inotify_event) char events[16384];
    for (;;) {
        const ssize_t length = ::read(descriptor_, events, sizeof events);
        if (length == -1 && errno == EINTR)
            continue;
        if (length == -1 && errno == EAGAIN)
            return;
        if (length <= 0)
            throw std::system_error(errno, std::generic_category(), "read inotify events");
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, events + at, sizeof event);
            if (event.mask & IN_Q_OVERFLOW)
                throw std::runtime_error("inotify dropped events: renames went uncounted");
            if ((event.mask & counted_) != 0 && event.len > 0)
                ++counts_[std::string(events + at + sizeof event)];
            at += static_cast<ssize_t>(sizeof event + event.len);
        }
    }
}

} // namespace daemon_harness
