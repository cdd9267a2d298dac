/*
 * Drives ETAReporting through the model test driver and checks the handler's onETAStateChanged
 * calls. Two orders share one destination: 17 started and 18 accepted. The tables cover arming
 * (the 250 m boundary, a zero eta or distance, an order without destination) and disarming (ended
 * navigation, moved destination, suspended order, deleted order). Further tests check the queried
 * values, a takeover by another started order within one event, a handler that deletes orders
 * during the end notification, and that a disabled reporter only stores the navigation.
 */
#include "model/eta_reporting.h"

#include "model/model_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using application::Order;
using application::Position;
using testing::_;

// 2247 microdegrees of latitude: 249.93 m; 2248: 250.04 m.
constexpr int32_t within250m = 2247;
constexpr int32_t beyond250m = 2248;
constexpr int32_t orderLatitude = 48000000;

// Only latitude is shifted from the fixed point, so the distance depends on the microdegree offset
// alone.
Position north(int32_t microdegrees)
{
    Position p;
    p.set(orderLatitude + microdegrees, 11000000);
    return p;
}

class ETAReportingTest : public testing_model::ModelDriver {
protected:
    ETAReportingTest()
    {
        // A default of no calls makes any notification a test does not expect fail it.
        EXPECT_CALL(handler, onETAStateChanged).Times(0);
        eta.enabled = true;
        addOrder(17, true);
        addOrder(18, false);
    }

    void addOrder(uint32_t id, bool started)
    {
        Order order(id);
        order.destination = north(0);
        order.state = started ? Order::Started : Order::Accepted;
        model.orders.insert(order);
    }
    Order& order(uint32_t id) { return model.orders.find(id)->second; }

    void navigate(int32_t microdegreesFromOrder, uint32_t arrival = 1200, uint64_t distance = 5000)
    {
        eta.onNavigationState(true, north(microdegreesFromOrder), arrival, distance);
    }

    bool tracked(uint64_t& distance, uint32_t& arrival, uint32_t& id) const { return eta.query(distance, arrival, id); }
    bool tracked() const
    {
        uint64_t distance;
        uint32_t arrival;
        uint32_t id;
        return eta.query(distance, arrival, id);
    }

    application::detail::ETAReporting& eta = model.etaReporting;
};

TEST_F(ETAReportingTest, TrackingStartsForAStartedOrderWithin250mOfTheDestination)
{
    const struct {
        const char* name;
        int32_t apart;
        uint32_t arrival;
        uint64_t distance;
        bool orderHasDestination;
        bool starts;
    } cases[] = {
        {"249.9 m", within250m, 1200, 5000, true, true},
        {"250.0 m", beyond250m, 1200, 5000, true, false},
        {"no eta", 0, 0, 5000, true, false},
        {"no distance", 0, 1200, 0, true, false},
        {"an order without destination", 0, 1200, 5000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the reset state and enables the reporter again.
        eta.reset();
        eta.enabled = true;
        if (!c.orderHasDestination)
            order(17).destination.clear();
        // Cases that must not arm expect zero calls.
        EXPECT_CALL(handler, onETAStateChanged(true, 17u)).Times(c.starts ? 1 : 0);
        navigate(c.apart, c.arrival, c.distance);
        EXPECT_EQ(eta.armedOrderId, c.starts ? 17u : 0u);
        EXPECT_EQ(tracked(), c.starts);
        // Restores a destination cleared by this case, so the next case starts from the same
        // orders.
        order(17).destination = north(0);
        testing::Mock::VerifyAndClearExpectations(&handler);
    }
}

TEST_F(ETAReportingTest, TheTrackedOrderIsQueriedWithTheNavigationsValues)
{
    EXPECT_CALL(handler, onETAStateChanged(true, 17u));
    navigate(0, 1500, 7000);
    uint64_t distance = 0;
    uint32_t arrival = 0;
    uint32_t id = 0;
    ASSERT_TRUE(tracked(distance, arrival, id));
    EXPECT_EQ(distance, 7000u);
    EXPECT_EQ(arrival, 1500u);
    EXPECT_EQ(id, 17u);

    // The order's destination moves, not the navigation, so query fails without any navigation
    // event in between.
    order(17).destination = north(beyond250m);
    // Each output is set to 9, so a sum of 27 shows that none was written.
    distance = arrival = id = 9;
    EXPECT_FALSE(tracked(distance, arrival, id));
    EXPECT_EQ(distance + arrival + id, 27u) << "the outputs stay untouched";
}

TEST_F(ETAReportingTest, TrackingEndsWhenTheNavigationOrTheOrderNoLongerLeadsThere)
{
    enum Change { NavigationEnded, DestinationMoved, OrderSuspended, OrderDeleted };
    const struct {
        const char* name;
        Change change;
        bool reported;
    } cases[] = {
        {"navigation without destination", NavigationEnded, true},
        {"destination moved away", DestinationMoved, true},
        {"order suspended", OrderSuspended, true},
        {"order deleted meanwhile", OrderDeleted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_CALL(handler, onETAStateChanged(true, 17u));
        navigate(0);
        EXPECT_CALL(handler, onETAStateChanged(false, 17u)).Times(c.reported ? 1 : 0);
        switch (c.change) {
        case NavigationEnded:
            // An invalid state disarms, although the stored destination stays.
            eta.onNavigationState(false, north(0), 0, 0);
            break;
        case DestinationMoved:
            navigate(beyond250m);
            break;
        case OrderSuspended:
            order(17).state = Order::Suspended;
            navigate(0);
            break;
        case OrderDeleted:
            // The deleted order is not notified, because find no longer finds it.
            model.orders.erase(17);
            navigate(0);
            break;
        }
        EXPECT_EQ(eta.armedOrderId, 0u);
        EXPECT_FALSE(tracked());
        testing::Mock::VerifyAndClearExpectations(&handler);
        // Recreates order 17 as started, so the next case can arm it again.
        model.orders.erase(17);
        addOrder(17, true);
    }
}

TEST_F(ETAReportingTest, AnotherStartedOrderTakesOverInTheSameEvent)
{
    // InSequence requires the end of 17 to be reported before the start of 18.
    testing::InSequence order;
    EXPECT_CALL(handler, onETAStateChanged(true, 17u));
    navigate(0);
    this->order(17).state = Order::Suspended;
    this->order(18).state = Order::Started;
    EXPECT_CALL(handler, onETAStateChanged(false, 17u));
    EXPECT_CALL(handler, onETAStateChanged(true, 18u));
    // within250m still leads to order 18, whose destination is north(0).
    navigate(within250m);
    EXPECT_EQ(eta.armedOrderId, 18u);
}

TEST_F(ETAReportingTest, AHandlerMayChangeTheOrdersWhenTrackingEnds)
{
    EXPECT_CALL(handler, onETAStateChanged(true, 17u));
    navigate(0);
    order(17).state = Order::Suspended;
    order(18).state = Order::Started;
    // The handler erases order 18 during the end notification. The reporter rereads the started
    // order afterwards, finds none and stays unarmed.
    EXPECT_CALL(handler, onETAStateChanged(false, 17u)).WillOnce([this] { model.orders.erase(18); });
    navigate(0);
    EXPECT_EQ(eta.armedOrderId, 0u);
}

TEST_F(ETAReportingTest, WhileDisabledTheNavigationIsOnlyStored)
{
    eta.enabled = false;
    navigate(0, 900, 300);
    EXPECT_EQ(eta.armedOrderId, 0u);
    EXPECT_FALSE(tracked());
    EXPECT_TRUE(eta.navigationValid);
    EXPECT_EQ(eta.destination, north(0));
    EXPECT_EQ(eta.eta, 900u);
    EXPECT_EQ(eta.distance, 300u);

    eta.armedOrderId = 17;
    // Set directly to show that a disabled reporter also leaves an armed order alone.
    eta.onNavigationState(false, north(5), 1, 1);
    EXPECT_EQ(eta.armedOrderId, 17u) << "nothing is disarmed either";
    EXPECT_FALSE(eta.navigationValid);
    EXPECT_EQ(eta.destination, north(0)) << "an invalid state keeps the last destination";
}

} // namespace
