/*
 * Wraps pselect so that, after recordNextWait, the next call's highest descriptor, three sets and
 * mask are copied before the real pselect runs and may change the sets. recordedWait hands that
 * copy back, and every other call passes straight through.
 */
#include "bench/wait_recorder.h"

namespace {

bool requested = false;
bool recorded = false;
bench::RecordedWait last;

void copySet(fd_set& to, const fd_set* from)
{
    if (from)
        to = *from;
    else
        FD_ZERO(&to);
}

} // namespace

extern "C" int __wrap_pselect(int highest, fd_set* read, fd_set* write, fd_set* exceptional,
                              const timespec* timeout, const sigset_t* mask)
{
    if (requested) {
        // Cleared at once, so only the first wait after a request is captured.
        requested = false;
        recorded = true;
        last.highest = highest;
        copySet(last.read, read);
        copySet(last.write, write);
        copySet(last.exceptional, exceptional);
        if (mask)
            last.mask = *mask;
        else
            sigemptyset(&last.mask);
    }
    return __real_pselect(highest, read, write, exceptional, timeout, mask);
}

namespace bench {

void recordNextWait()
{
    requested = true;
    recorded = false;
}

bool recordedWait(RecordedWait& wait)
{
    if (recorded)
        wait = last;
    return recorded;
}

} // namespace bench
