/*
 * Feeds fixes that set only valid and time into updateFixWindow and compares the window's times.
 * At most four consecutive fixes stay. An invalid fix, a gap over 3 s or a backward clock empties
 * the window without adding the fix. Times compare as signed 32-bit seconds.
 */
#include "model/fix_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using application::GPSFix;
using application::detail::updateFixWindow;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr uint32_t length = 4;

GPSFix fixAt(uint32_t time, bool valid = true)
{
    GPSFix fix;
    fix.valid = valid;
    fix.time = time;
    return fix;
}

std::vector<uint32_t> times(const ring_buffer<GPSFix>& window)
{
    std::vector<uint32_t> out;
    for (const GPSFix& fix : window)
        out.push_back(fix.time);
    return out;
}

ring_buffer<GPSFix>& fill(ring_buffer<GPSFix>& window, std::vector<uint32_t> fixTimes)
{
    for (uint32_t time : fixTimes)
        updateFixWindow(window, fixAt(time), length);
    return window;
}

TEST(FixWindow, KeepsTheLatestConsecutiveFixes)
{
    ring_buffer<GPSFix> window;
    // Steps of 1, 0 and 3 s are all accepted. With length 4, pushing 15 drops 10 and pushing 17
    // drops the first 11.
    fill(window, {10, 11, 11, 14, 15, 17});
    EXPECT_THAT(times(window), ElementsAre(11u, 14u, 15u, 17u));
}

TEST(FixWindow, AnInterruptionEmptiesTheWindowAndIsNotAdded)
{
    const struct {
        const char* name;
        GPSFix fix;
    } cases[] = {
        {"an invalid fix", fixAt(21, false)},
        {"a gap of 4 s", fixAt(24)},
        {"a clock going back", fixAt(19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring_buffer<GPSFix> window;
        fill(window, {18, 19, 20});
        updateFixWindow(window, c.fix, length);
        EXPECT_THAT(times(window), IsEmpty());
        updateFixWindow(window, fixAt(40), length);
        EXPECT_THAT(times(window), ElementsAre(40u));
    }
}

TEST(FixWindow, TimesCompareAsSignedSeconds)
{
    ring_buffer<GPSFix> window;
    fill(window, {0xffffffffu, 0, 3}); // -1, 0, 3
    EXPECT_THAT(times(window), ElementsAre(0xffffffffu, 0u, 3u));

    // 0x80000000 as signed is -2^31, before 3, so the negative step empties the window.
    fill(window, {0x80000000u}); // the most negative time: far back
    EXPECT_THAT(times(window), IsEmpty());

    // From the most negative time to the most positive one: a difference
    // that needs 33 bits.
    fill(window, {0x80000000u, 0x7fffffffu});
    // 0x80000000 starts the window anew, then a step of 2^32 - 1 empties it again.
    EXPECT_THAT(times(window), IsEmpty());
}

} // namespace
