/*
 * Lists every message once, as a name and an id, in one X-macro and expands that list twice: into
 * a uint16_t constant per name in the ids namespace, and into kMessages, a constexpr array of {id,
 * name} pairs in the list's order. Because both come from the one list, a constant and its table
 * row cannot disagree. kMessageCount is taken from the array's size, and messageName searches the
 * array.
 */
#pragma once
// The ids and names of the 46 fleet-server messages, in the order of the
// protocol's handler interface.

#include <cstddef>
#include <cstdint>

// Each X(name, id) entry is passed to whatever macro the caller supplies as X; the list is neither
// sorted by id nor contiguous.
#define FLEETSIM_MESSAGES(X)              \
    X(MacroMsg, 0x1408)                   \
    X(EchoRequest, 0x142E)                \
    X(EchoResponse, 0x142F)               \
    X(ActivationResponseMsg, 0x1417)      \
    X(DebugRequestMsg, 0x142A)            \
    X(OrderMsg, 0x1403)                   \
    X(UpdateOrderMsg, 0x1404)             \
    X(CancelOrderMsg, 0x1405)             \
    X(DeleteOrderMsg, 0x141D)             \
    X(DeleteAllOrdersMsg, 0x1406)         \
    X(KVTextMessageMsg, 0x140A)           \
    X(UpdateTextMessageMsg, 0x140B)       \
    X(DeleteTextMessageMsg, 0x140C)       \
    X(DeleteAllTextMessagesMsg, 0x140D)   \
    X(ResetMsg, 0x141B)                   \
    X(UICfgMsg, 0x1421)                   \
    X(NetworkCfgMsg, 0x1422)              \
    X(CyclicUpdateCfgMsg, 0x1424)         \
    X(StatusCfgMsg, 0x1419)               \
    X(OrderStatusCfgMsg, 0x1429)          \
    X(TripReportCfgMsg, 0x1427)           \
    X(StandstillReportCfgMsg, 0x1428)     \
    X(OverspeedReportCfgMsg, 0x1425)      \
    X(PowerReportCfgMsg, 0x1430)          \
    X(ETAReportCfgMsg, 0x1426)            \
    X(PositionRequestMsg, 0x141E)         \
    X(ActivationRequestMsg, 0x1416)       \
    X(LoginMsg, 0x1418)                   \
    X(DebugResponseMsg, 0x142B)           \
    X(ErrorMsg, 0x1401)                   \
    X(CyclicUpdateMsg, 0x1402)            \
    X(OrderWorkflowMsg, 0x1407)           \
    X(OrderStatusMsg, 0x1409)             \
    X(TextMessageWorkflowMsg, 0x140E)     \
    X(StatusMsg, 0x1410)                  \
    X(DVTextMessageMsg, 0x140F)           \
    X(OdometerAdjustedMsg, 0x1413)        \
    X(StandstillReportMsg, 0x1414)        \
    X(OverspeedReportMsg, 0x141C)         \
    X(PowerReportMsg, 0x142C)             \
    X(TripReportMsg, 0x1415)              \
    X(ETAReportMsg, 0x1420)               \
    X(WorkingTimeMsg, 0x1411)             \
    X(DriverIdMsg, 0x1412)                \
    X(ConfigurationAckMsg, 0x141A)        \
    X(PositionResponseMsg, 0x141F)

namespace fleetsim {

// Message ids by class name: ids::OrderMsg is 0x1403.
namespace ids {
// Expands each entry to constexpr uint16_t name = id, and is undefined right afterwards so the
// helper name does not leak.
#define FLEETSIM_ID_CONSTANT(name, id) constexpr uint16_t name = id;
FLEETSIM_MESSAGES(FLEETSIM_ID_CONSTANT)
#undef FLEETSIM_ID_CONSTANT
} // namespace ids

struct MessageInfo {
    uint16_t id;
    const char* name;
};

// #name turns the class name into text, so each row's name matches its constant exactly.
constexpr MessageInfo kMessages[] = {
#define FLEETSIM_TABLE_ROW(name, id) {id, #name},
    FLEETSIM_MESSAGES(FLEETSIM_TABLE_ROW)
#undef FLEETSIM_TABLE_ROW
};

// Computed from the array, so it follows the list when entries are added or removed.
constexpr size_t kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

// The class name of a message id, nullptr for an id no message has.
const char* messageName(uint16_t id);

} // namespace fleetsim
