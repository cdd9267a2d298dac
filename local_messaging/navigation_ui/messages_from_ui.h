#pragma once
// What the navigation UI sends to the daemon. Each class's table lists its
// fields in the order they are read; every field is required except four of
// the handshake's. The requests that carry nothing but "ActionId" can also be
// written; the other classes are never serialized.

#include "local_messaging/navigation_ui/jivora_message.h"

#include <cstdint>
#include <string>

namespace jivora {

// The UI's half of the handshake. Older UIs leave out what follows "Version".
class MorvaneInitDorvikAction : public FromUi<MorvaneInitDorvikAction, 21, AActionMessage> {
public:
    uint32_t kaInterval = 0; // the keep-alive interval asked for, seconds
    std::string version;     // the protocol version of the UI
    std::string jvVersion;
    std::string jvBuild;
    std::string snr;

    static constexpr auto fields()
    {
        using A = MorvaneInitDorvikAction;
        return fieldTableAfter<AActionMessage>(
            field("Version", &A::version), field("KAInterval", &A::kaInterval, Presence::Optional),
            field("JVVersion", &A::jvVersion, Presence::Optional), field("JVBuild", &A::jvBuild, Presence::Optional),
            field("SNR", &A::snr, Presence::Optional));
    }
};

// Requests answered with the state or list they name.
class RequestWorkingTimeStateAction : public EitherWay<RequestWorkingTimeStateAction, 19, AActionMessage> {};
class RequestConnectionStateAction : public EitherWay<RequestConnectionStateAction, 22, AActionMessage> {};
class RequestAllItemsAction : public EitherWay<RequestAllItemsAction, 23, AActionMessage> {};
class RequestFeaturesInfoAction : public EitherWay<RequestFeaturesInfoAction, 38, AActionMessage> {};
class SuspendAction : public EitherWay<SuspendAction, 48, AActionMessage> {};
class RequestLogbookStateAction : public EitherWay<RequestLogbookStateAction, 59, AActionMessage> {};
class RequestActivationStateAction : public EitherWay<RequestActivationStateAction, 61, AActionMessage> {};
class RequestPrivacyStateAction : public EitherWay<RequestPrivacyStateAction, 62, AActionMessage> {};

class RequestStatusListAction : public FromUi<RequestStatusListAction, 24, AActionMessage> {
public:
    uint32_t type = 1; // 1 the order-status list, any other value the status list

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("Type", &RequestStatusListAction::type));
    }
};

class ChangeWorkingTimeStateAction : public FromUi<ChangeWorkingTimeStateAction, 20, AActionMessage> {
public:
    uint32_t action = 2; // one bit: 2 start work, 4 end work, 8 start a pause, 16 end it

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("Action", &ChangeWorkingTimeStateAction::action));
    }
};

class ChangeLogbookModeAction : public FromUi<ChangeLogbookModeAction, 42, AActionMessage> {
public:
    uint32_t newMode = 2; // one bit of the allowed logbook modes

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("NewMode", &ChangeLogbookModeAction::newMode));
    }
};

class SetDriverIdAction : public FromUi<SetDriverIdAction, 47, AActionMessage> {
public:
    uint32_t driverId = 0;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("DriverId", &SetDriverIdAction::driverId));
    }
};

class SetOdometerAction : public FromUi<SetOdometerAction, 54, AActionMessage> {
public:
    int64_t val = 0; // metres

    static constexpr auto fields() { return fieldTableAfter<AActionMessage>(field("Val", &SetOdometerAction::val)); }
};

class SendStatusAction : public FromUi<SendStatusAction, 40, AActionMessage> {
public:
    uint32_t statusId = 0; // an entry of the status list
    std::string text;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("StatusId", &SendStatusAction::statusId),
                                               field("Text", &SendStatusAction::text));
    }
};

class SendTextMessageAction : public FromUi<SendTextMessageAction, 41, AActionMessage> {
public:
    std::string text;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("Text", &SendTextMessageAction::text));
    }
};

class MarkReadOrderAction : public FromUi<MarkReadOrderAction, 26, AOrderAction> {};
class AcceptOrderAction : public FromUi<AcceptOrderAction, 27, AOrderAction> {};

class RejectOrderAction : public FromUi<RejectOrderAction, 28, AOrderAction> {
public:
    std::string reason;

    static constexpr auto fields()
    {
        return fieldTableAfter<AOrderAction>(field("Reason", &RejectOrderAction::reason));
    }
};

class CancelOrderAction : public FromUi<CancelOrderAction, 29, AOrderAction> {
public:
    std::string reason;

    static constexpr auto fields()
    {
        return fieldTableAfter<AOrderAction>(field("Reason", &CancelOrderAction::reason));
    }
};

class StartOrderAction : public FromUi<StartOrderAction, 30, AOrderAction> {};
class SuspendOrderAction : public FromUi<SuspendOrderAction, 31, AOrderAction> {};
class ResumeOrderAction : public FromUi<ResumeOrderAction, 32, AOrderAction> {};
class CompleteOrderAction : public FromUi<CompleteOrderAction, 33, AOrderAction> {};

class SendStatusOrderAction : public FromUi<SendStatusOrderAction, 34, AOrderAction> {
public:
    uint32_t statusId = 0; // an entry of the order-status list
    std::string text;

    static constexpr auto fields()
    {
        return fieldTableAfter<AOrderAction>(field("StatusId", &SendStatusOrderAction::statusId),
                                             field("Text", &SendStatusOrderAction::text));
    }
};

class ChangeActiveStateAction : public FromUi<ChangeActiveStateAction, 35, AOrderAction> {
public:
    uint32_t newActiveState = 0; // one bit of the order's allowed active states

    static constexpr auto fields()
    {
        return fieldTableAfter<AOrderAction>(field("NewActiveState", &ChangeActiveStateAction::newActiveState));
    }
};

class DeleteOrderAction : public FromUi<DeleteOrderAction, 36, AOrderAction> {};

class MarkReadTextMessageAction : public FromUi<MarkReadTextMessageAction, 37, ATextMessageAction> {};
class DeleteTextMessageAction : public FromUi<DeleteTextMessageAction, 39, ATextMessageAction> {};

// The UI's events are not acknowledged.

class NavigationStateEvent : public FromUi<NavigationStateEvent, 43> {
public:
    uint32_t navType = 1; // 1: no navigation under way
    Coordinates uDst;     // read, though the daemon has no use for it
    Coordinates rDst;     // where the navigation heads for
    uint32_t eta = 0;
    int64_t dist = 0;

    static constexpr auto fields()
    {
        return fieldTable(field("NavType", &NavigationStateEvent::navType), field("UDst_", &NavigationStateEvent::uDst),
                          field("RDst_", &NavigationStateEvent::rDst), field("ETA", &NavigationStateEvent::eta),
                          field("Dist", &NavigationStateEvent::dist));
    }
};

class GPSEvent : public FromUi<GPSEvent, 51> {
public:
    bool val = false; // the fix is valid
    int32_t latitude = 0;
    int32_t longitude = 0;
    uint32_t ts = 0;
    uint16_t speed = 0;
    uint16_t course = 0; // hundredths of a degree
    uint8_t sat = 0;
    uint16_t hdop = 0;

    static constexpr auto fields()
    {
        return fieldTable(field("Val", &GPSEvent::val), field("Lat", &GPSEvent::latitude),
                          field("Long", &GPSEvent::longitude), field("TS", &GPSEvent::ts),
                          field("Speed", &GPSEvent::speed), field("Course", &GPSEvent::course),
                          field("Sat", &GPSEvent::sat), field("HDOP", &GPSEvent::hdop));
    }
};

class DockingStateEvent : public FromUi<DockingStateEvent, 55> {
public:
    bool docked = false;

    static constexpr auto fields() { return fieldTable(field("Docked", &DockingStateEvent::docked)); }
};

class PowerStateEvent : public FromUi<PowerStateEvent, 57> {
public:
    bool on = false; // external power

    static constexpr auto fields() { return fieldTable(field("On", &PowerStateEvent::on)); }
};

} // namespace jivora
