/*
 * Polls a condition, sleeping between checks, until it holds or a steady-clock deadline passes.
 */
#include "testing/daemon_harness/polling.h"

#include <thread>

namespace daemon_harness {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the deadline, so a zero timeout still asks once.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
}

} // namespace daemon_harness
