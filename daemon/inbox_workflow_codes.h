#pragma once
// The workflow codes the device sends for inbox entities of its own accord
// never include these: a workflow message with one of them answers the
// server's order or text message.

#include <cstdint>

namespace application {

constexpr uint32_t orderReceived = 0;
constexpr uint32_t orderDropped = 8;
constexpr uint32_t textMessageReceived = 0;
constexpr uint32_t textMessageDropped = 2;

} // namespace application
