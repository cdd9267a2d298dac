#include "model/report_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using application::detail::lastsAtLeast;

// The minimum is the server's signed setting held in 32 bits: -1 reports
// every standstill, overspeed and trip, one whose clock stepped back by a
// second included.
TEST(ReportPoints, DurationsAndMinimumsCompareAsSigned32BitNumbers)
{
    constexpr uint32_t minusOne = 0xFFFFFFFF;
    const struct {
        int32_t duration;
        uint32_t minimum;
        bool reported;
    } cases[] = {
        {300, 300, true},
        {299, 300, false},
        {0, 0, true},
        {-1, 0, false},
        {0, minusOne, true},
        {-1, minusOne, true},
        {-2, minusOne, false},
        {std::numeric_limits<int32_t>::min(), 0x80000000, true},
        {std::numeric_limits<int32_t>::max(), 0x7FFFFFFF, true},
        {std::numeric_limits<int32_t>::max() - 1, 0x7FFFFFFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastsAtLeast(c.duration, c.minimum), c.reported) << c.duration << " against " << c.minimum;
}

} // namespace
