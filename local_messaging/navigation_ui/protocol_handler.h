/*
 * Declares the callback side of navigation-UI message dispatch. A handler derives from
 * IJivoraProtocolHandler and overrides only the overloads for the messages it acts on, and any
 * other message reaches an empty body and has no effect. The message classes are only
 * forward-declared, so the header compiles without their definitions; that is enough because every
 * parameter is a const reference and no default body touches it. Adding a message takes a
 * declaration here and a matching overload.
 */
#pragma once
// The receiver of decoded navigation-UI messages: one handle overload per
// message class, empty by default, reached through the message's accept.
// Overloads follow the catalogue order: first what the daemon sends, then
// what the UI sends.

namespace jivora {

class AcknowledgeMessage;
class DorvikInitMorvaneAction;
class FeaturesInfoEvent;
class InboxInfoEvent;
class StatusListInfoEvent;
class ConnectionStateEvent;
class ActivationStateEvent;
class PrivacyStateEvent;
class OrderInfoEvent;
class OrderReceivedEvent;
class OrderModifiedEvent;
class OrderDeletedEvent;
class TextMessageInfoEvent;
class TextMessageReceivedEvent;
class TextMessageModifiedEvent;
class TextMessageDeletedEvent;
class StatusInfoEvent;
class StatusListUpdatedEvent;
class KeepAliveEvent;
class LogbookStateEvent;
class CurrentWorkingTimeStateEvent;
class GPSFeedEvent;
class RequestDockingStateAction;
class RequestPowerStateAction;
class MorvaneInitDorvikAction;
class RequestFeaturesInfoAction;
class RequestWorkingTimeStateAction;
class ChangeWorkingTimeStateAction;
class RequestConnectionStateAction;
class RequestActivationStateAction;
class RequestAllItemsAction;
class RequestStatusListAction;
class MarkReadOrderAction;
class AcceptOrderAction;
class RejectOrderAction;
class CancelOrderAction;
class StartOrderAction;
class SuspendOrderAction;
class ResumeOrderAction;
class CompleteOrderAction;
class SendStatusOrderAction;
class ChangeActiveStateAction;
class DeleteOrderAction;
class MarkReadTextMessageAction;
class DeleteTextMessageAction;
class SendTextMessageAction;
class SendStatusAction;
class ChangeLogbookModeAction;
class NavigationStateEvent;
class SetDriverIdAction;
class SuspendAction;
class GPSEvent;
class SetOdometerAction;
class DockingStateEvent;
class PowerStateEvent;
class RequestLogbookStateAction;
class RequestPrivacyStateAction;

// A derived class that declares any handle overload hides all the others from name lookup on the
// derived type. Calls through an IJivoraProtocolHandler reference still reach every overload, but
// a direct call on the derived type needs using IJivoraProtocolHandler::handle to see the
// defaults.
class IJivoraProtocolHandler {
public:
    // Virtual so that a handler owned through a base pointer is destroyed together with its
    // derived part.
    virtual ~IJivoraProtocolHandler() = default;

    // The overload is chosen at compile time from the argument's declared class, so a message must
    // be passed as its own most-derived type for its override to run. The virtual call then picks
    // the handler's override, or this empty default.
    virtual void handle(const AcknowledgeMessage&) {}
    virtual void handle(const DorvikInitMorvaneAction&) {}
    virtual void handle(const FeaturesInfoEvent&) {}
    virtual void handle(const InboxInfoEvent&) {}
    virtual void handle(const StatusListInfoEvent&) {}
    virtual void handle(const ConnectionStateEvent&) {}
    virtual void handle(const ActivationStateEvent&) {}
    virtual void handle(const PrivacyStateEvent&) {}
    virtual void handle(const OrderInfoEvent&) {}
    virtual void handle(const OrderReceivedEvent&) {}
    virtual void handle(const OrderModifiedEvent&) {}
    virtual void handle(const OrderDeletedEvent&) {}
    virtual void handle(const TextMessageInfoEvent&) {}
    virtual void handle(const TextMessageReceivedEvent&) {}
    virtual void handle(const TextMessageModifiedEvent&) {}
    virtual void handle(const TextMessageDeletedEvent&) {}
    virtual void handle(const StatusInfoEvent&) {}
    virtual void handle(const StatusListUpdatedEvent&) {}
    virtual void handle(const KeepAliveEvent&) {}
    virtual void handle(const LogbookStateEvent&) {}
    virtual void handle(const CurrentWorkingTimeStateEvent&) {}
    virtual void handle(const GPSFeedEvent&) {}
    virtual void handle(const RequestDockingStateAction&) {}
    virtual void handle(const RequestPowerStateAction&) {}

    // Both groups share one overload set, so one handler type serves either direction and leaves
    // the other side's overloads at their empty defaults.
    virtual void handle(const MorvaneInitDorvikAction&) {}
    virtual void handle(const RequestFeaturesInfoAction&) {}
    virtual void handle(const RequestWorkingTimeStateAction&) {}
    virtual void handle(const ChangeWorkingTimeStateAction&) {}
    virtual void handle(const RequestConnectionStateAction&) {}
    virtual void handle(const RequestActivationStateAction&) {}
    virtual void handle(const RequestAllItemsAction&) {}
    virtual void handle(const RequestStatusListAction&) {}
    virtual void handle(const MarkReadOrderAction&) {}
    virtual void handle(const AcceptOrderAction&) {}
    virtual void handle(const RejectOrderAction&) {}
    virtual void handle(const CancelOrderAction&) {}
    virtual void handle(const StartOrderAction&) {}
    virtual void handle(const SuspendOrderAction&) {}
    virtual void handle(const ResumeOrderAction&) {}
    virtual void handle(const CompleteOrderAction&) {}
    virtual void handle(const SendStatusOrderAction&) {}
    virtual void handle(const ChangeActiveStateAction&) {}
    virtual void handle(const DeleteOrderAction&) {}
    virtual void handle(const MarkReadTextMessageAction&) {}
    virtual void handle(const DeleteTextMessageAction&) {}
    virtual void handle(const SendTextMessageAction&) {}
    virtual void handle(const SendStatusAction&) {}
    virtual void handle(const ChangeLogbookModeAction&) {}
    // NavigationStateEvent and GPSEvent sit in the UI's group, so a name's suffix does not tell
    // the direction; the position in this list does.
    virtual void handle(const NavigationStateEvent&) {}
    virtual void handle(const SetDriverIdAction&) {}
    virtual void handle(const SuspendAction&) {}
    virtual void handle(const GPSEvent&) {}
    virtual void handle(const SetOdometerAction&) {}
    virtual void handle(const DockingStateEvent&) {}
    virtual void handle(const PowerStateEvent&) {}
    virtual void handle(const RequestLogbookStateAction&) {}
    virtual void handle(const RequestPrivacyStateAction&) {}
};

} // namespace jivora
