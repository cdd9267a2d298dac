#pragma once
// For tests of the messages sent to the fleet server as events.

#include "fleet_server/messages/device_messages.h"

namespace kavrin {
namespace test {

// The smallest update record: its time only, encoded "FF 11 01 C2 07".
inline void stamp(AEventMsg& event)
{
    event.updateRecord.time.set(7);
    event.updateRecord.set();
}

} // namespace test
} // namespace kavrin
