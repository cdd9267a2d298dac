#include "fleet_server/link/held_data_units.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kavrin {
namespace detail {
namespace {

Buffer payloadOf(uint32_t size, uint8_t fill)
{
    Buffer payload(size, 200);
    for (uint32_t i = 0; i < size; ++i)
        payload.append(&fill, 1);
    return payload;
}

// Takes every unit held: its flag, size and first byte.
std::vector<std::pair<bool, std::string>> takeAll(HeldDataUnits& held)
{
    std::vector<std::pair<bool, std::string>> units;
    Buffer payload;
    while (!held.empty()) {
        const bool acknowledged = held.take(payload);
        units.emplace_back(acknowledged, std::to_string(payload.length()) + ":" +
                                             (payload.length() ? std::to_string(payload.data()[0]) : "-"));
    }
    return units;
}

// Tiny units cost what they carry: a bound of 1.6 MB holds 200,000 units
// of 5 bytes, each with its header of 3.
TEST(HeldDataUnitsTest, EachUnitCostsItsPayloadAndItsHeader)
{
    constexpr uint32_t units = 200000;
    HeldDataUnits held(units * (5 + HeldDataUnits::unitHeader));
    const Buffer tiny = payloadOf(5, 7);
    for (uint32_t i = 0; i < units; ++i)
        ASSERT_TRUE(held.keep(true, tiny)) << "unit " << i;
    EXPECT_EQ(held.bytes(), held.limit());
    EXPECT_FALSE(held.keep(true, payloadOf(0, 0))) << "full to the byte";
}

// A unit that does not fit is refused, and every one behind it, however
// small, until the link starts anew: those kept are the server's oldest,
// in its order, as its acknowledgements count them.
TEST(HeldDataUnitsTest, BehindARefusedUnitEveryUnitIsRefusedUntilCleared)
{
    HeldDataUnits held(3 * HeldDataUnits::unitHeader + 100);
    const struct {
        bool acknowledged;
        uint32_t size;
        uint8_t fill;
        bool kept;
    } steps[] = {
        {true, 60, 1, true}, {false, 0, 0, true}, {true, 41, 3, false}, {true, 40, 4, false}, {false, 1, 5, false},
    };
    for (const auto& step : steps)
        EXPECT_EQ(held.keep(step.acknowledged, payloadOf(step.size, step.fill)), step.kept) << int(step.fill);
    EXPECT_TRUE(held.refusing());
    EXPECT_EQ(held.bytes(), 2 * HeldDataUnits::unitHeader + 60);
    EXPECT_EQ(takeAll(held), (std::vector<std::pair<bool, std::string>>{{true, "60:1"}, {false, "0:-"}}));
    EXPECT_EQ(held.bytes(), 0u);
    EXPECT_TRUE(held.refusing()) << "emptied, still refusing on this link";
    EXPECT_FALSE(held.keep(true, payloadOf(1, 6)));

    held.clear();
    EXPECT_FALSE(held.refusing());
    EXPECT_TRUE(held.keep(true, payloadOf(100, 9)));
    EXPECT_EQ(takeAll(held), (std::vector<std::pair<bool, std::string>>{{true, "100:9"}}));
}

// The largest payload a frame carries, many times over: each comes out
// whole and in order, and the bytes counted go back to nothing.
TEST(HeldDataUnitsTest, LargeUnitsComeOutWholeInOrder)
{
    constexpr uint32_t largest = 65534;
    HeldDataUnits held(4u << 20);
    uint8_t fill = 0;
    while (fill < 255 && held.keep(fill % 2 == 0, payloadOf(largest, fill)))
        ++fill;
    EXPECT_EQ(fill, (4u << 20) / (largest + HeldDataUnits::unitHeader));
    Buffer payload;
    for (uint8_t expected = 0; expected < fill; ++expected) {
        ASSERT_EQ(held.take(payload), expected % 2 == 0);
        ASSERT_EQ(payload.length(), largest);
        EXPECT_EQ(payload.data()[0], expected);
        EXPECT_EQ(payload.data()[largest - 1], expected);
    }
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.bytes(), 0u);
}

} // namespace
} // namespace detail
} // namespace kavrin
