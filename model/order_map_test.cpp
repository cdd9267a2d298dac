#include "model/order_map.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

namespace {

using application::Order;
using application::OrderMap;
using testing_archive::concat;
using testing_archive::hexBytes;

Order orderIn(uint32_t id, Order::State state)
{
    Order order(id);
    order.state = state;
    return order;
}

TEST(OrderMap, FindsTheFirstStartedOrderInIdOrder)
{
    OrderMap orders;
    EXPECT_EQ(orders.findStarted(), nullptr);
    EXPECT_FALSE(orders.hasStarted());

    orders.insert(orderIn(8, Order::Started));
    orders.insert(orderIn(2, Order::Suspended));
    orders.insert(orderIn(5, Order::Started)); // two only from a damaged file
    ASSERT_NE(orders.findStarted(), nullptr);
    EXPECT_EQ(orders.findStarted()->id, 5u);
    EXPECT_TRUE(orders.hasStarted());
}

TEST(OrderMap, ArchiveFormHasAHeaderOfItsOwn)
{
    OrderMap orders;
    orders.insert(Order(2));
    orders.insert(Order(1));
    // After the text of a new order: the three numbers, empty order number,
    // null destination, empty description; type 1, state New, steps 1 of 1,
    // no planned time.
    const auto defaults = hexBytes("00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                                   "01000000 00000000 01000000 01000000 00000000");
    const auto bytes = concat({
        hexBytes("01 00 02000000"),                         // the map, two records
        hexBytes("01 00 01 00 01 00 01000000 01 00 00000000"), // Order, InboxEntity, Entity, id 1, text
        hexBytes("00000000 00000000 00000000 00000000"),    // numbers, order number
        hexBytes("01 00 00000000 00000000 00000000"),       // Position, destination, description
        hexBytes("01000000 00000000 01000000 01000000 00000000"),
        hexBytes("00 00 00000000"),                         // telephone book: header and count
        hexBytes("02000000 00000000"),                      // id 2, text: no headers again
        defaults,
        hexBytes("00000000"),                               // no telephone numbers
    });
    EXPECT_EQ(testing_archive::savedBytes(orders), bytes);

    testing_archive::MemoryInput in(bytes);
    OrderMap loaded;
    in.archive.load(loaded);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.find(2)->second.type, 1u);
}

} // namespace
