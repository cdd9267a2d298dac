#include "testing/daemon_harness/clock_offset_file.h"

#include "testing/daemon_harness/work_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace daemon_harness;

TEST(ClockOffsetFile, HoldsTheRunningTotalAsEightLittleEndianBytesThenTheHold)
{
    const std::string path = "/tmp/qrvd-clock-offset-test-" + std::to_string(::getpid());
    {
        ClockOffsetFile clock(path);
        EXPECT_EQ(readFileBytes(path), std::vector<uint8_t>(9, 0));

        // The total needs more than 32 bits, as a long test run on the
        // device would.
        clock.advance(0x0506);
        clock.advance(0x010203040000);
        EXPECT_EQ(clock.offsetMs(), 0x010203040506u);
        EXPECT_EQ(readFileBytes(path), (std::vector<uint8_t>{0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}));

        // The hold keeps the total, and the total keeps the hold.
        clock.hold(true);
        clock.advance(1);
        EXPECT_EQ(readFileBytes(path), (std::vector<uint8_t>{0x07, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x01}));
        clock.hold(false);
        EXPECT_EQ(readFileBytes(path), (std::vector<uint8_t>{0x07, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}));
    }
    ::unlink(path.c_str());
}
