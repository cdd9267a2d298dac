/*
 * Every message class is only forward-declared, so the interface can name all of them by const
 * reference without including their definitions, and a handler's own file needs only the classes
 * it overrides. Each overload has an empty default body, so a subclass overrides just the messages
 * it acts on and every other message arrives and is dropped without effect; the fleet payload
 * fuzzer relies on this by dispatching every decoded message to a handler that overrides nothing.
 * Handlers receive the message by const reference and cannot change it.
 */
#pragma once
// The receiver of decoded fleet-server messages: one handle overload per
// message class, empty by default, reached through the message's accept.

namespace kavrin {

// Forward declarations suffice because the overloads below take only references; adding a message
// class means declaring it here and adding its overload.
class MacroMsg;
class EchoRequest;
class EchoResponse;
class ActivationResponseMsg;
class DebugRequestMsg;
class OrderMsg;
class UpdateOrderMsg;
class CancelOrderMsg;
class DeleteOrderMsg;
class DeleteAllOrdersMsg;
class KVTextMessageMsg;
class UpdateTextMessageMsg;
class DeleteTextMessageMsg;
class DeleteAllTextMessagesMsg;
class ResetMsg;
class UICfgMsg;
class NetworkCfgMsg;
class CyclicUpdateCfgMsg;
class StatusCfgMsg;
class OrderStatusCfgMsg;
class TripReportCfgMsg;
class StandstillReportCfgMsg;
class OverspeedReportCfgMsg;
class PowerReportCfgMsg;
class ETAReportCfgMsg;
class PositionRequestMsg;
class ActivationRequestMsg;
class LoginMsg;
class DebugResponseMsg;
class ErrorMsg;
class CyclicUpdateMsg;
class OrderWorkflowMsg;
class OrderStatusMsg;
class TextMessageWorkflowMsg;
class StatusMsg;
class DVTextMessageMsg;
class OdometerAdjustedMsg;
class StandstillReportMsg;
class OverspeedReportMsg;
class PowerReportMsg;
class TripReportMsg;
class ETAReportMsg;
class WorkingTimeMsg;
class DriverIdMsg;
class ConfigurationAckMsg;
class PositionResponseMsg;

// Overload resolution picks the handle matching the exact static type passed, so the call that
// dispatches a message must pass it as its own concrete class.
class IKavrinProtocolHandler {
public:
    // Virtual so that a handler subclass destroyed through a base pointer runs its own destructor.
    virtual ~IKavrinProtocolHandler() = default;

    // Overloads that a subclass leaves alone stay empty, so a message nobody handles raises no
    // error and produces no answer.
    virtual void handle(const MacroMsg&) {}
    virtual void handle(const EchoRequest&) {}
    virtual void handle(const EchoResponse&) {}
    virtual void handle(const ActivationResponseMsg&) {}
    virtual void handle(const DebugRequestMsg&) {}
    virtual void handle(const OrderMsg&) {}
    virtual void handle(const UpdateOrderMsg&) {}
    virtual void handle(const CancelOrderMsg&) {}
    virtual void handle(const DeleteOrderMsg&) {}
    virtual void handle(const DeleteAllOrdersMsg&) {}
    virtual void handle(const KVTextMessageMsg&) {}
    virtual void handle(const UpdateTextMessageMsg&) {}
    virtual void handle(const DeleteTextMessageMsg&) {}
    virtual void handle(const DeleteAllTextMessagesMsg&) {}
    virtual void handle(const ResetMsg&) {}
    virtual void handle(const UICfgMsg&) {}
    virtual void handle(const NetworkCfgMsg&) {}
    virtual void handle(const CyclicUpdateCfgMsg&) {}
    virtual void handle(const StatusCfgMsg&) {}
    virtual void handle(const OrderStatusCfgMsg&) {}
    virtual void handle(const TripReportCfgMsg&) {}
    virtual void handle(const StandstillReportCfgMsg&) {}
    virtual void handle(const OverspeedReportCfgMsg&) {}
    virtual void handle(const PowerReportCfgMsg&) {}
    virtual void handle(const ETAReportCfgMsg&) {}
    virtual void handle(const PositionRequestMsg&) {}
    virtual void handle(const ActivationRequestMsg&) {}
    virtual void handle(const LoginMsg&) {}
    virtual void handle(const DebugResponseMsg&) {}
    virtual void handle(const ErrorMsg&) {}
    virtual void handle(const CyclicUpdateMsg&) {}
    virtual void handle(const OrderWorkflowMsg&) {}
    virtual void handle(const OrderStatusMsg&) {}
    virtual void handle(const TextMessageWorkflowMsg&) {}
    virtual void handle(const StatusMsg&) {}
    virtual void handle(const DVTextMessageMsg&) {}
    virtual void handle(const OdometerAdjustedMsg&) {}
    virtual void handle(const StandstillReportMsg&) {}
    virtual void handle(const OverspeedReportMsg&) {}
    virtual void handle(const PowerReportMsg&) {}
    virtual void handle(const TripReportMsg&) {}
    virtual void handle(const ETAReportMsg&) {}
    virtual void handle(const WorkingTimeMsg&) {}
    virtual void handle(const DriverIdMsg&) {}
    virtual void handle(const ConfigurationAckMsg&) {}
    virtual void handle(const PositionResponseMsg&) {}
};

} // namespace kavrin
