/*
 * Implements Order's life cycle and archive form. Each transition first checks the current state,
 * and start and resume also check that no order in the map is started; only then does it call
 * moveTo. moveTo sets the state and touches the entity, so a refusal changes nothing.
 * setActiveState picks a step only inside a started order. save and load handle the same fields in
 * the same order.
 */
#include "model/order.h"

#include "model/order_map.h"
#include "runtime/archive.h"

namespace application {

namespace {
// Stored in the order of the entries; each one behind a header of the element
// serializer and one of the entry's class before the first.
using TelephoneBookSerializer =
    szn::ContainerSerializer<std::vector<TelephoneBookEntry>, szn::DefaultSerializer<TelephoneBookEntry>>;

// Clearing the lowest set bit with bit & (bit - 1) leaves zero only for a power of two: 8 & 7 = 0
// passes, 6 & 5 = 4 fails; zero is excluded explicitly because 0 & (0 - 1) is also zero.
bool isSingleBit(uint32_t bit)
{
    return bit != 0 && (bit & (bit - 1)) == 0;
}
} // namespace

// Always returns true, so a caller can write "condition && moveTo(...)" and get the condition's
// result, with the move done only when it holds.
bool Order::moveTo(State next)
{
    state = next;
    touch();
    return true;
}

bool Order::markRead()
{
    switch (state) {
    case New:
        return moveTo(Read);
    case NewNeedsAcceptance:
        return moveTo(ReadNeedsAcceptance);
    default:
        return false;
    }
}

bool Order::markAccepted()
{
    return state == ReadNeedsAcceptance && moveTo(Accepted);
}

bool Order::markRejected()
{
    return state == ReadNeedsAcceptance && moveTo(Rejected);
}

bool Order::cancel(bool byServer)
{
    const bool allowed =
        byServer ? state != Cancelled : state == Read || state == Accepted || state == Suspended || state == Started;
    return allowed && moveTo(Cancelled);
}

bool Order::start(const OrderMap& orders)
{
    // The order itself is Read or Accepted here, so hasStarted can only find another started
    // order.
    if ((state != Read && state != Accepted) || orders.hasStarted())
        return false;
    // Makes step 1 allowed before selecting it, so activeState stays a single allowed bit; for
    // example allowed 6 and active 4 become 7 and 1.
    allowedActiveStates |= 1;
    activeState = 1;
    return moveTo(Started);
}

bool Order::resume(const OrderMap& orders)
{
    return state == Suspended && !orders.hasStarted() && moveTo(Started);
}

bool Order::suspend()
{
    return state == Started && moveTo(Suspended);
}

bool Order::complete()
{
    return state == Started && moveTo(Completed);
}

bool Order::setActiveState(uint32_t bit)
{
    if (state != Started || !isSingleBit(bit) || bit == activeState || (bit & allowedActiveStates) != bit)
        return false;
    activeState = bit;
    touch();
    return true;
}

// The writes must stay in the same order as the reads in load, because the archive carries no
// field names.
void Order::save(szn::AOutputArchive& archive) const
{
    archive.save(static_cast<const InboxEntity&>(*this));
    archive.save(number);
    archive.save(destination);
    archive.save(destinationDescription);
    archive.writeUInt32(type);
    archive.writeInt32(state);
    archive.writeUInt32(activeState);
    archive.writeUInt32(allowedActiveStates);
    archive.writeUInt32(plannedArrivalTime);
    archive.saveWith<TelephoneBookSerializer>(telephoneBook);
}

void Order::load(szn::AInputArchive& archive)
{
    archive.load(static_cast<InboxEntity&>(*this));
    archive.load(number);
    archive.load(destination);
    archive.load(destinationDescription);
    type = archive.readUInt32();
    // Kept as stored: a value outside 0 to 9 allows only the server's
    // cancellation.
    state = static_cast<State>(archive.readInt32());
    activeState = archive.readUInt32();
    allowedActiveStates = archive.readUInt32();
    plannedArrivalTime = archive.readUInt32();
    archive.loadWith<TelephoneBookSerializer>(telephoneBook);
}

} // namespace application
