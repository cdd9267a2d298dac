#pragma once
// Records the descriptor sets of the event loop's next wait, so that a bare
// pselect can wait on the same descriptors (the program is linked with
// -Wl,--wrap=pselect). Only a requested wait is recorded: every other one
// costs nothing beyond the call.

#include <csignal>
#include <ctime>
#include <sys/select.h>

namespace bench {

struct RecordedWait {
    int highest = 0; // the first argument: highest descriptor + 1
    fd_set read;
    fd_set write;
    fd_set exceptional;
    sigset_t mask;
};

void recordNextWait();
// The sets as the loop built them, before the wait changed them; false while
// no wait has been recorded since recordNextWait.
bool recordedWait(RecordedWait& wait);

} // namespace bench

// The pselect that the wrapper calls.
extern "C" int __real_pselect(int highest, fd_set* read, fd_set* write, fd_set* exceptional,
                              const timespec* timeout, const sigset_t* mask);
