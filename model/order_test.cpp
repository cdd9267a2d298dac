/*
 * Tests Order's transitions, step selection, its read and deletable queries, visitor dispatch and
 * archive form. A table gives, for each operation, the source states it accepts and the state each
 * one moves to. Every other of the ten states must refuse and leave both state and lastModified as
 * they were. Tests involving a map insert orders into an OrderMap and work on references from
 * find, so start and resume see the other orders' states. The archive test compares saved bytes
 * with a fixed layout and then loads them into an order that already holds stale data.
 */
#include "model/order.h"

#include "model/archive_test_support.h"
#include "model/order_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using application::Order;
using application::OrderMap;
using application::TelephoneBookEntry;
using testing::ElementsAre;
using testing_archive::hexBytes;

// Sets the state directly without a transition, so lastModified keeps its initial zero and any
// change to it shows that a transition succeeded.
Order orderIn(Order::State state, uint32_t id = 1)
{
    Order order(id);
    order.state = state;
    return order;
}

struct Transition {
    const char* name;
    std::function<bool(Order&, const OrderMap&)> apply;
    // Maps each accepted source state to its target; setActiveState maps Started to itself because
    // it changes only the step.
    std::map<Order::State, Order::State> allowed; // from -> to; every other state refuses
};

TEST(Order, EveryTransitionFromEveryState)
{
    using S = Order;
    const Transition transitions[] = {
        {"markRead", [](Order& o, const OrderMap&) { return o.markRead(); },
         {{S::New, S::Read}, {S::NewNeedsAcceptance, S::ReadNeedsAcceptance}}},
        {"markAccepted", [](Order& o, const OrderMap&) { return o.markAccepted(); },
         {{S::ReadNeedsAcceptance, S::Accepted}}},
        {"markRejected", [](Order& o, const OrderMap&) { return o.markRejected(); },
         {{S::ReadNeedsAcceptance, S::Rejected}}},
        {"cancel by the server", [](Order& o, const OrderMap&) { return o.cancel(true); },
         {{S::New, S::Cancelled}, {S::NewNeedsAcceptance, S::Cancelled}, {S::ReadNeedsAcceptance, S::Cancelled},
          {S::Read, S::Cancelled}, {S::Accepted, S::Cancelled}, {S::Rejected, S::Cancelled},
          {S::Suspended, S::Cancelled}, {S::Completed, S::Cancelled}, {S::Started, S::Cancelled}}},
        {"cancel by the driver", [](Order& o, const OrderMap&) { return o.cancel(false); },
         {{S::Read, S::Cancelled}, {S::Accepted, S::Cancelled}, {S::Suspended, S::Cancelled},
          {S::Started, S::Cancelled}}},
        {"start", [](Order& o, const OrderMap& m) { return o.start(m); },
         {{S::Read, S::Started}, {S::Accepted, S::Started}}},
        {"suspend", [](Order& o, const OrderMap&) { return o.suspend(); }, {{S::Started, S::Suspended}}},
        {"resume", [](Order& o, const OrderMap& m) { return o.resume(m); }, {{S::Suspended, S::Started}}},
        {"complete", [](Order& o, const OrderMap&) { return o.complete(); }, {{S::Started, S::Completed}}},
        {"setActiveState", [](Order& o, const OrderMap&) { return o.setActiveState(2); },
         {{S::Started, S::Started}}},
    };
    // An empty map, so start and resume are never refused because some other order is started.
    const OrderMap noOtherOrders;
    for (const auto& t : transitions) {
        // Walks all ten states from New (0) to Started (9) by their numeric values.
        for (int32_t s = S::New; s <= S::Started; ++s) {
            const auto from = static_cast<Order::State>(s);
            SCOPED_TRACE(testing::Message() << t.name << " from " << s);
            Order order = orderIn(from);
            // With steps 1 and 2 allowed and step 1 active, setActiveState(2) succeeds when the
            // order is Started.
            order.allowedActiveStates = 3;
            const auto rule = t.allowed.find(from);
            const bool allowed = rule != t.allowed.end();

            EXPECT_EQ(t.apply(order, noOtherOrders), allowed);
            EXPECT_EQ(order.state, allowed ? rule->second : from);
            // A successful transition must set lastModified, and a refused one must leave it at
            // zero.
            if (allowed)
                EXPECT_NE(order.lastModified, 0u);
            else
                EXPECT_EQ(order.lastModified, 0u);
        }
    }
}

// Order a starts; b is refused while a is started. After a is suspended, b may start, which then
// blocks a's resume until b completes.
TEST(Order, OnlyOneOrderOfAMapIsStarted)
{
    OrderMap orders;
    orders.insert(orderIn(Order::Accepted, 1));
    orders.insert(orderIn(Order::Read, 2));
    Order& a = orders.find(1)->second;
    Order& b = orders.find(2)->second;

    ASSERT_TRUE(a.start(orders));
    EXPECT_FALSE(b.start(orders));
    EXPECT_EQ(b.state, Order::Read);

    ASSERT_TRUE(a.suspend());
    ASSERT_TRUE(b.start(orders));
    EXPECT_FALSE(a.resume(orders));
    EXPECT_EQ(a.state, Order::Suspended);

    ASSERT_TRUE(b.complete());
    EXPECT_TRUE(a.resume(orders));
}

TEST(Order, StartSelectsTheFirstStepAndResumeKeepsTheSelection)
{
    const OrderMap none;
    Order order = orderIn(Order::Accepted);
    order.allowedActiveStates = 6;
    order.activeState = 4;
    ASSERT_TRUE(order.start(none));
    EXPECT_EQ(order.allowedActiveStates, 7u);
    EXPECT_EQ(order.activeState, 1u);

    ASSERT_TRUE(order.setActiveState(2));
    ASSERT_TRUE(order.suspend());
    ASSERT_TRUE(order.resume(none));
    EXPECT_EQ(order.activeState, 2u);
    EXPECT_EQ(order.allowedActiveStates, 7u);
}

TEST(Order, SetActiveStateTakesOneAllowedNewBit)
{
    // The order is started with allowed steps 0xb (bits 1, 2 and 8) and current step 1. Each bit
    // must pass all the checks in setActiveState, and on refusal both the step and lastModified
    // stay unchanged.
    const struct {
        uint32_t bit;
        bool allowed;
    } cases[] = {
        {2, true}, {8, true},
        {0, false},          // no step
        {6, false},          // two steps
        {1, false},          // the current step
        {4, false},          // not allowed
        {0x80000000, false}, // not allowed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        Order order = orderIn(Order::Started);
        order.allowedActiveStates = 0xb; // steps 1, 2 and 8
        EXPECT_EQ(order.setActiveState(c.bit), c.allowed);
        EXPECT_EQ(order.activeState, c.allowed ? c.bit : 1u);
        EXPECT_EQ(order.lastModified != 0, c.allowed);
    }
}

TEST(Order, ReadAndDeletableStates)
{
    // Only the two unread states report isRead false; only the three finished states are
    // deletable.
    const std::set<Order::State> unread = {Order::New, Order::NewNeedsAcceptance};
    const std::set<Order::State> deletable = {Order::Cancelled, Order::Rejected, Order::Completed};
    for (int32_t s = Order::New; s <= Order::Started; ++s) {
        const Order order = orderIn(static_cast<Order::State>(s));
        EXPECT_EQ(order.isRead(), unread.count(order.state) == 0) << s;
        EXPECT_EQ(order.isDeletable(), deletable.count(order.state) == 1) << s;
        EXPECT_EQ(order.isStarted(), s == Order::Started) << s;
    }
}

TEST(Order, AcceptCallsTheVisitForOrders)
{
    // Records which overload was called; a call for a text message fails the test.
    struct Visitor : application::IInboxEntityVisitor {
        const Order* order = nullptr;
        void visit(const Order& o) override { order = &o; }
        void visit(const application::TextMessage&) override { ADD_FAILURE(); }
    } visitor;
    const Order order(3);
    // Calling through a base reference checks that accept dispatches to the Order overload with
    // the same object.
    const application::InboxEntity& entity = order;
    entity.accept(visitor);
    EXPECT_EQ(visitor.order, &order);
}

// The fields hold distinct values, so each one can be located in the expected bytes.
Order sampleOrder()
{
    Order order(0x11223344);
    order.text = "Go";
    order.sequenceNumber = 2;
    order.receivedAt = 0x10;
    order.lastModified = 0x20;
    order.number = "A1";
    order.destination.set(1, -1);
    order.destinationDescription = "Dock";
    order.type = 3;
    order.state = Order::Accepted;
    order.activeState = 1;
    order.allowedActiveStates = 0x1f;
    order.plannedArrivalTime = 0x30;
    order.telephoneBook = {TelephoneBookEntry("112", "Desk"), TelephoneBookEntry("9", "")};
    return order;
}

TEST(Order, ArchiveForm)
{
    const auto bytes = hexBytes(
        "01 00"                                // Order
        "01 00"                                // InboxEntity
        "01 00 44332211"                       // Entity, id
        "01 00 02000000 476f"                  // string header, text
        "02000000 10000000 20000000"           // sequenceNumber, receivedAt, lastModified
        "02000000 4131"                        // number
        "01 00 01000000 ffffffff"              // Position, destination
        "04000000 446f636b"                    // destinationDescription
        "03000000 04000000 01000000 1f000000 30000000"
        "00 00 02000000"                       // the telephone book's container, count
        "00 00 01 00 03000000 313132 04000000 4465736b" // element serializer, entry headers, entry
        "01000000 39 00000000");               // the second entry without headers
    EXPECT_EQ(testing_archive::savedBytes(sampleOrder()), bytes);

    testing_archive::MemoryInput in(bytes);
    Order loaded(0);
    // A stale entry shows that loading replaces the telephone book rather than adding to it.
    loaded.telephoneBook = {TelephoneBookEntry("old", "old")};
    in.archive.load(loaded);
    // The load must use up exactly the bytes that save produced.
    EXPECT_TRUE(in.atEnd());
    const Order expected = sampleOrder();
    EXPECT_EQ(loaded.id, expected.id);
    EXPECT_EQ(loaded.text, expected.text);
    EXPECT_EQ(loaded.sequenceNumber, expected.sequenceNumber);
    EXPECT_EQ(loaded.receivedAt, expected.receivedAt);
    EXPECT_EQ(loaded.lastModified, expected.lastModified);
    EXPECT_EQ(loaded.number, expected.number);
    EXPECT_EQ(loaded.destination, expected.destination);
    EXPECT_EQ(loaded.destinationDescription, expected.destinationDescription);
    EXPECT_EQ(loaded.type, expected.type);
    EXPECT_EQ(loaded.state, expected.state);
    EXPECT_EQ(loaded.activeState, expected.activeState);
    EXPECT_EQ(loaded.allowedActiveStates, expected.allowedActiveStates);
    EXPECT_EQ(loaded.plannedArrivalTime, expected.plannedArrivalTime);
    EXPECT_THAT(loaded.telephoneBook,
                ElementsAre(TelephoneBookEntry("112", "Desk"), TelephoneBookEntry("9", "")));
}

} // namespace
