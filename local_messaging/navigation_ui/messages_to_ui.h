#pragma once
// What the daemon sends to the navigation UI. Each class's table lists its
// fields in the order they are written; only the acknowledgement and the
// keep-alive are also parsed (one that arrives from the UI is ignored).

#include "local_messaging/navigation_ui/jivora_message.h"

#include <cstdint>
#include <string>

namespace jivora {

class AcknowledgeMessage : public EitherWay<AcknowledgeMessage, 1> {
public:
    uint32_t actionId = 0; // of the action answered
    uint32_t error = 1;    // 1 done, 2 refused

    static constexpr auto fields()
    {
        return fieldTable(field("ActionId", &AcknowledgeMessage::actionId),
                          field("Error", &AcknowledgeMessage::error));
    }
};

class KeepAliveEvent : public EitherWay<KeepAliveEvent, 15> {};

// The daemon's half of the handshake, sent each time the UI connects.
class DorvikInitMorvaneAction : public ToUi<DorvikInitMorvaneAction, 18, AActionMessage> {
public:
    std::string version;
    uint32_t navStateUpdate = 0;

    static constexpr auto fields()
    {
        return fieldTableAfter<AActionMessage>(field("Version", &DorvikInitMorvaneAction::version),
                                               field("NavStateUpdate", &DorvikInitMorvaneAction::navStateUpdate));
    }
};

class RequestDockingStateAction : public ToUi<RequestDockingStateAction, 56, AActionMessage> {};

class RequestPowerStateAction : public ToUi<RequestPowerStateAction, 58, AActionMessage> {};

class ConnectionStateEvent : public ToUi<ConnectionStateEvent, 2> {
public:
    bool connected = false; // the fleet-server link is up

    static constexpr auto fields() { return fieldTable(field("Connected", &ConnectionStateEvent::connected)); }
};

class ActivationStateEvent : public ToUi<ActivationStateEvent, 60> {
public:
    // 4 activated, 2 activation requested, 3 not activated by the server,
    // 1 otherwise.
    uint32_t state = 1;

    static constexpr auto fields() { return fieldTable(field("State", &ActivationStateEvent::state)); }
};

class PrivacyStateEvent : public ToUi<PrivacyStateEvent, 52> {
public:
    bool pm = false;

    static constexpr auto fields() { return fieldTable(field("PM", &PrivacyStateEvent::pm)); }
};

class FeaturesInfoEvent : public ToUi<FeaturesInfoEvent, 13> {
public:
    bool wtr = false; // working-time recording
    bool logbook = false;
    bool askDriverId = false;
    bool gpsFeed = false;

    static constexpr auto fields()
    {
        return fieldTable(field("WTR", &FeaturesInfoEvent::wtr), field("Logbook", &FeaturesInfoEvent::logbook),
                          field("AskDriverId", &FeaturesInfoEvent::askDriverId),
                          field("GpsFeed", &FeaturesInfoEvent::gpsFeed));
    }
};

// Registered, though the daemon never sends it.
class GPSFeedEvent : public ToUi<GPSFeedEvent, 53> {
public:
    bool enabled = false;

    static constexpr auto fields() { return fieldTable(field("Enabled", &GPSFeedEvent::enabled)); }
};

// Odometer values and distances in metres, times in Unix seconds.
class LogbookStateEvent : public ToUi<LogbookStateEvent, 16> {
public:
    int64_t cOdo = 0;
    uint32_t state = 2;  // the logbook mode, one bit: 2, 4, 8 or 16
    uint32_t aModes = 0; // the modes the driver may choose
    bool valid = false;  // the current trip's points are valid
    uint32_t started = 0;
    int64_t odo = 0;
    uint32_t dur = 0; // seconds
    int64_t dist = 0;

    static constexpr auto fields()
    {
        return fieldTable(field("Logbook_COdo", &LogbookStateEvent::cOdo),
                          field("Logbook_State", &LogbookStateEvent::state),
                          field("Logbook_AModes", &LogbookStateEvent::aModes),
                          field("Logbook_Valid", &LogbookStateEvent::valid),
                          field("Logbook_Started", &LogbookStateEvent::started),
                          field("Logbook_Odo", &LogbookStateEvent::odo), field("Logbook_Dur", &LogbookStateEvent::dur),
                          field("Logbook_Dist", &LogbookStateEvent::dist));
    }
};

// Times in Unix seconds.
class CurrentWorkingTimeStateEvent : public ToUi<CurrentWorkingTimeStateEvent, 44> {
public:
    uint32_t currentState = 3;   // 1 working, 2 paused, 3 not working
    uint32_t allowedActions = 0; // the "Action" bits allowed now
    uint32_t lastAction = 0;
    uint32_t startOfWork = 0;
    uint32_t endOfWork = 0;
    uint32_t startOfLastPause = 0;
    uint32_t endOfLastPause = 0;

    static constexpr auto fields()
    {
        using E = CurrentWorkingTimeStateEvent;
        return fieldTable(field("CurrentState", &E::currentState), field("AllowedActions", &E::allowedActions),
                          field("LastAction", &E::lastAction), field("StartOfWork", &E::startOfWork),
                          field("EndOfWork", &E::endOfWork), field("StartOfLastPause", &E::startOfLastPause),
                          field("EndOfLastPause", &E::endOfLastPause));
    }
};

class InboxInfoEvent : public ToUi<InboxInfoEvent, 45> {
public:
    uint32_t orders = 0;
    uint32_t textMessages = 0;

    static constexpr auto fields()
    {
        return fieldTable(field("Orders", &InboxInfoEvent::orders),
                          field("TextMessages", &InboxInfoEvent::textMessages));
    }
};

class OrderInfoEvent : public ToUi<OrderInfoEvent, 3, AOrderEvent> {};

class OrderReceivedEvent : public ToUi<OrderReceivedEvent, 4, AOrderEvent> {};

class OrderModifiedEvent : public ToUi<OrderModifiedEvent, 5, AOrderEvent> {
public:
    bool remote = false; // the change came from the fleet server

    static constexpr auto fields()
    {
        return fieldTableAfter<AOrderEvent>(field("Remote", &OrderModifiedEvent::remote));
    }
};

class OrderDeletedEvent : public ToUi<OrderDeletedEvent, 6> {
public:
    uint32_t orderId = 0;
    bool remote = false;

    static constexpr auto fields()
    {
        return fieldTable(field("OrderId", &OrderDeletedEvent::orderId), field("Remote", &OrderDeletedEvent::remote));
    }
};

class TextMessageInfoEvent : public ToUi<TextMessageInfoEvent, 7, ATextMessageEvent> {};

class TextMessageReceivedEvent : public ToUi<TextMessageReceivedEvent, 8, ATextMessageEvent> {};

class TextMessageModifiedEvent : public ToUi<TextMessageModifiedEvent, 9, ATextMessageEvent> {
public:
    bool remote = false;

    static constexpr auto fields()
    {
        return fieldTableAfter<ATextMessageEvent>(field("Remote", &TextMessageModifiedEvent::remote));
    }
};

class TextMessageDeletedEvent : public ToUi<TextMessageDeletedEvent, 10> {
public:
    uint32_t msgId = 0;
    bool remote = false;

    static constexpr auto fields()
    {
        return fieldTable(field("MsgId", &TextMessageDeletedEvent::msgId),
                          field("Remote", &TextMessageDeletedEvent::remote));
    }
};

// Announces the entries that follow as StatusInfoEvent.
class StatusListInfoEvent : public ToUi<StatusListInfoEvent, 46> {
public:
    uint32_t count = 0;
    uint32_t type = 2; // 1 order statuses, 2 statuses

    static constexpr auto fields()
    {
        return fieldTable(field("Type", &StatusListInfoEvent::type), field("Count", &StatusListInfoEvent::count));
    }
};

class StatusInfoEvent : public ToUi<StatusInfoEvent, 11> {
public:
    StatusData status;

    static constexpr auto fields() { return fieldTable(field("Status_", &StatusInfoEvent::status)); }
};

// The fleet server replaced a list: 1 order statuses, 2 statuses.
class StatusListUpdatedEvent : public ToUi<StatusListUpdatedEvent, 12> {
public:
    uint32_t type = 2;

    static constexpr auto fields() { return fieldTable(field("Type", &StatusListUpdatedEvent::type)); }
};

} // namespace jivora
