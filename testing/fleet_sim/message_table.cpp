/*
 * Finds a message's class name by scanning the table from message_table.h in order.
 */
#include "testing/fleet_sim/message_table.h"

namespace fleetsim {

const char* messageName(uint16_t id) {
    for (const MessageInfo& info : kMessages) {
        if (info.id == id) {
            return info.name;
        }
    }
    // nullptr when no entry has the id, as for 0x1423.
    return nullptr;
}

} // namespace fleetsim
