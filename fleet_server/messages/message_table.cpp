// Every message class and its factory, in the order of the handler's
// overloads. The registry is built from this table on first use, so merely
// linking the library makes every class known.

#include "fleet_server/message_registry.h"
#include "fleet_server/messages/configuration_messages.h"
#include "fleet_server/messages/device_messages.h"
#include "fleet_server/messages/report_messages.h"
#include "fleet_server/messages/server_messages.h"

namespace kavrin {

namespace {

// One factory object per class, living for the whole process.
template <class X>
const AMessageFactory& factoryOf()
{
    static const MessageFactory<X> factory;
    return factory;
}

template <class... Messages>
void registerAll(MessageFactoryRegistry& registry)
{
    (registerMessageFactory(registry, factoryOf<Messages>()), ...);
}

MessageFactoryRegistry* createRegistry()
{
    MessageFactoryRegistry* registry = new MessageFactoryRegistry;
    registerAll<MacroMsg, EchoRequest, EchoResponse, ActivationResponseMsg, DebugRequestMsg, OrderMsg,
                UpdateOrderMsg, CancelOrderMsg, DeleteOrderMsg, DeleteAllOrdersMsg, KVTextMessageMsg,
                UpdateTextMessageMsg, DeleteTextMessageMsg, DeleteAllTextMessagesMsg, ResetMsg, UICfgMsg,
                NetworkCfgMsg, CyclicUpdateCfgMsg, StatusCfgMsg, OrderStatusCfgMsg, TripReportCfgMsg,
                StandstillReportCfgMsg, OverspeedReportCfgMsg, PowerReportCfgMsg, ETAReportCfgMsg,
                PositionRequestMsg, ActivationRequestMsg, LoginMsg, DebugResponseMsg, ErrorMsg, CyclicUpdateMsg,
                OrderWorkflowMsg, OrderStatusMsg, TextMessageWorkflowMsg, StatusMsg, DVTextMessageMsg,
                OdometerAdjustedMsg, StandstillReportMsg, OverspeedReportMsg, PowerReportMsg, TripReportMsg,
                ETAReportMsg, WorkingTimeMsg, DriverIdMsg, ConfigurationAckMsg, PositionResponseMsg>(*registry);
    return registry;
}

} // namespace

MessageFactoryRegistry& messageFactories()
{
    // Never destroyed: it must outlive every user, static ones included.
    static MessageFactoryRegistry* const registry = createRegistry();
    return *registry;
}

} // namespace kavrin
