#include "daemon/stabilizer.h"

#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace application {
namespace {

// Delay: 100 units per unit of the pending value, so each value has its own.
// A unit is a second of the test clock, so that the real time that passes
// while a test runs (slow under an emulator) never reaches a deadline.
constexpr uint64_t unitMs = 1000;
class RecordingHandler : public IStabilizerHandler<int> {
public:
    void onChanged(const int& oldValue, const int& newValue) override
    {
        changes.emplace_back(oldValue, newValue);
        if (throwOnChange)
            throw std::runtime_error("owner failed");
    }
    uint64_t getDelay(const int&, const int& pending) override { return 100u * unitMs * static_cast<uint64_t>(pending); }

    std::vector<std::pair<int, int>> changes;
    bool throwOnChange = false;
};

class StabilizerTest : public ::testing::Test {
protected:
    ~StabilizerTest() override { io::testclock::reset(); }

    // What the event loop does once the clock has passed the deadline.
    void elapse(uint64_t units)
    {
        io::testclock::advance(units * unitMs);
        if (stabilizer.timer().expired()) {
            stabilizer.timer().stop();
            stabilizer.onTimeout();
        }
    }

    RecordingHandler handler;
    Stabilizer<int> stabilizer{handler, 0};
};

TEST_F(StabilizerTest, AValueCountsOnlyAfterItsDelay)
{
    stabilizer.setValue(3);
    elapse(299);
    EXPECT_TRUE(handler.changes.empty());
    elapse(1);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}}), handler.changes);
    EXPECT_EQ(3, stabilizer.stableValue());
}

TEST_F(StabilizerTest, AChangeThatComesBackInTimeIsForgotten)
{
    stabilizer.setValue(3);
    elapse(200);
    stabilizer.setValue(0);
    EXPECT_FALSE(stabilizer.timer().isActive());
    elapse(1000);
    EXPECT_TRUE(handler.changes.empty());
}

TEST_F(StabilizerTest, TheSamePendingValueKeepsItsDelayAndAnotherStartsAnew)
{
    stabilizer.setValue(3);
    elapse(200);
    stabilizer.setValue(3);
    elapse(100);
    EXPECT_EQ(1u, handler.changes.size()) << "a repeated value does not postpone";

    stabilizer.setValue(2);
    elapse(100);
    stabilizer.setValue(1);
    elapse(99);
    EXPECT_EQ(1u, handler.changes.size());
    elapse(1);
    EXPECT_EQ((std::pair<int, int>{3, 1}), handler.changes.back());
}

TEST_F(StabilizerTest, TheValueSettlesEvenWhenTheOwnerFails)
{
    handler.throwOnChange = true;
    stabilizer.setValue(1);
    EXPECT_NO_THROW(elapse(100));
    EXPECT_EQ(1, stabilizer.stableValue());
}

} // namespace
} // namespace application
