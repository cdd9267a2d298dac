#pragma once
// Times on the fleet-server link count seconds from 2000-01-01 00:00:00 UTC.

#include <cstdint>

namespace application {

constexpr uint32_t linkEpochUnixSeconds = 946684800;

// In 32-bit arithmetic, as the link carries it.
inline int32_t toLinkTime(uint32_t unixSeconds)
{
    return static_cast<int32_t>(unixSeconds - linkEpochUnixSeconds);
}

} // namespace application
