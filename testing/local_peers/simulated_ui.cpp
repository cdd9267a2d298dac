/*
 * Connects the simulated UI by retrying the library's timed connect until it succeeds, fails for
 * good, or the deadline passes. Each attempt gets the time left, capped per attempt, and short
 * pauses come between attempts.
 */
#include "testing/local_peers/simulated_ui.h"

#include <algorithm>
#include <thread>

namespace local_peers {

namespace {

constexpr std::chrono::milliseconds retryPause{20};

// The daemon not listening (yet, or for a moment while it re-opens the link).
bool worthRetrying(int result)
{
    return result == QRMP_E_NO_SUCH_SERVER || result == QRMP_E_NOT_LISTENING || result == QRMP_E_TIMEOUT;
}

} // namespace

bool SimulatedUi::connect(Milliseconds timeout)
{
    if (isConnected())
        return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    ConnectionHandle connection = newConnection();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        // The time left is clamped to between 0 and libraryTimeoutUs; e.g. with 150000µs left and
        // a larger cap the attempt gets 150000µs, and past the deadline it gets 0.
        const int attemptUs = static_cast<int>(std::clamp<long long>(left, 0, libraryTimeoutUs));
        const int result = QRMPConnectionConnectTimeout(connection.get(), serverName_.c_str(), attemptUs);
        if (result == 0) {
            // The new link replaces any previous one and counts as a connection.
            attach(std::move(connection));
            return true;
        }
        // Any other result cannot improve by waiting, so it throws.
        if (!worthRetrying(result))
            throw PeerError("QRMPConnectionConnectTimeout", result);
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // Sleeping no longer than the time left keeps the return close to the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(retryPause, deadline - now));
    }
}

} // namespace local_peers
