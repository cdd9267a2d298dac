#pragma once

#include "model/inbox_entity.h"
#include "model/position.h"
#include "model/telephone_book_entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace application {

class OrderMap;

// A job sent by the fleet server, with its life cycle. Every transition
// answers whether it was allowed; a refused one changes nothing, a successful
// one sets lastModified.
class Order : public InboxEntity {
public:
    enum State : int32_t {
        New = 0,                 // unread, no acceptance asked
        NewNeedsAcceptance = 1,  // unread, the driver must accept or reject it
        ReadNeedsAcceptance = 2, // read, waiting for accept or reject
        Read = 3,                // read, no acceptance asked
        Accepted = 4,
        Cancelled = 5,           // by the server or the driver
        Rejected = 6,
        Suspended = 7,           // work on it interrupted
        Completed = 8,
        Started = 9,             // at most one order of a map is in this state
    };

    explicit Order(uint32_t id) : InboxEntity(id) {}

    bool isRead() const override { return state > NewNeedsAcceptance; }
    void accept(IInboxEntityVisitor& visitor) const override { visitor.visit(*this); }
    // The driver may delete an order only once it is finished.
    bool isDeletable() const { return state == Cancelled || state == Rejected || state == Completed; }
    bool isStarted() const { return state == Started; }

    bool markRead();
    bool markAccepted();
    bool markRejected();
    // The server may cancel anything not cancelled yet; the driver only what
    // was read and is not waiting for acceptance or finished.
    bool cancel(bool byServer);
    // Refused while another order of `orders` is started.
    bool start(const OrderMap& orders);
    bool resume(const OrderMap& orders);
    bool suspend();
    bool complete();
    // Selects the step `bit` of a started order: one bit, allowed by
    // allowedActiveStates and different from the current one.
    bool setActiveState(uint32_t bit);

    std::string number;                 // shown to the driver
    Position destination;               // null when the order has none
    std::string destinationDescription;
    uint32_t type = 1;                  // 1, 2 or 3
    State state = New;
    uint32_t activeState = 1;           // the selected step: exactly one bit
    uint32_t allowedActiveStates = 1;   // the steps the driver may select
    uint32_t plannedArrivalTime = 0;    // Unix seconds, 0 = none
    std::vector<TelephoneBookEntry> telephoneBook;

    // Archive form: the inbox part, number, destination, description, type,
    // state, activeState, allowedActiveStates, plannedArrivalTime (4 bytes
    // each), then the telephone book as a container.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);

private:
    bool moveTo(State next);
};

} // namespace application
