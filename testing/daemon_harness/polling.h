#pragma once
// Waiting on another process from a test: there is nothing to block on, so
// the condition is looked at again and again until it holds or time is up.

#include <chrono>
#include <functional>

namespace daemon_harness {

// Asks done every step until it answers true or timeout has passed; returns
// its last answer. done is asked at least once, also with a zero time-out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

} // namespace daemon_harness
