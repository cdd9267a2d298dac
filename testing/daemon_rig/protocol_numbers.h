#pragma once

#include <cstdint>

// The daemon's delays, limits and answer values as the end-to-end tests see
// them from outside, each named once. They restate the daemon's own numbers on
// purpose: a test that took them from the daemon would follow a slip in them.
namespace daemon_e2e {

// A change is saved this long after it was made.
constexpr uint64_t saveDelayMs = 10000;
// A docking event takes effect this long after it arrived.
constexpr uint64_t dockingDelayMs = 10000;
// The longest wait before the link is tried again.
constexpr uint64_t longestReconnectDelayMs = 45000;
// A message written to the server and not acknowledged within this time ends the link.
constexpr uint64_t acknowledgeTimeoutMs = 120000;

// How long the daemon waits for a UI to take a message before it reads the
// other links again.
constexpr uint64_t uiTakeWaitMs = 2000;

// Messages written to the server and not yet acknowledged, at most.
constexpr uint32_t inFlightWindow = 32;
// The driver's messages the send queue takes.
constexpr uint32_t sendQueueLimit = 512;
// Bytes of answers waiting (as the queue file holds them) from which the
// daemon handles no further unit of the server's, while the server has
// acknowledged nothing since they reached answerBacklogBytes; below those
// while it acknowledges.
constexpr uint32_t answerRoomBytes = 512 * 1024;
constexpr uint32_t answerBacklogBytes = 64 * 1024;
// Bytes of answers one unit of the server's may make; the rest of it is
// refused with one error report.
constexpr uint32_t unitAnswerRoomBytes = 256 * 1024;
// What a debug answer repeats of each of the UI's texts.
constexpr uint32_t debugTextLength = 64;
// The largest queue file the bounds allow, which the start keeps room for
// twice.
constexpr uint32_t largestQueueFileBytes = 2 * 1024 * 1024;

// The Error values of the UI's answer to an action.
constexpr uint32_t actionDone = 1;
constexpr uint32_t actionRefused = 2;

} // namespace daemon_e2e
