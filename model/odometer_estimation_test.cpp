/*
 * Tests the odometer estimation against a FakeModel that supplies the docking and power states and
 * records every reported odometer. The tests cover step ranges and increments, rejection runs and
 * resynchronisation, the conditions for counting, setting and calibration, wrapping values, reset,
 * and the archive form including stored factors out of range. Positions differ only in latitude,
 * so each distance follows from the microdegree offset.
 */
#include "model/odometer_estimation.h"

#include "model/archive_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using application::GPSFix;
using application::Odometer;
using application::ThreeState;
using testing_archive::concat;
using testing_archive::hexBytes;

// Stands in for the model: the two states the estimation reads and the
// odometer values it reports.
struct FakeModel {
    ThreeState dockingState = ThreeState::Yes;
    ThreeState powerState = ThreeState::Yes;
    // Each notification appends the odometer it carried, so the size counts the reports.
    std::vector<Odometer> reported;
    void notifyOdometerChanged(const Odometer& odometer) { reported.push_back(odometer); }
};

using Estimation = application::detail::OdometerEstimation<FakeModel>;

// Positions a number of microdegrees of latitude north of a base on the same
// longitude, so that distances are exact multiples of 0.111226 m.
GPSFix fixAt(int32_t microdegreesNorth, uint32_t time)
{
    GPSFix fix;
    fix.valid = true;
    fix.time = time;
    fix.position.set(52000000 + microdegreesNorth, 13000000);
    return fix;
}

class OdometerEstimationTest : public testing::Test {
protected:
    // The first usable fix only becomes the point later steps start from.
    void start(int32_t microdegreesNorth = 0)
    {
        estimation.onGPSFix(fixAt(microdegreesNorth, clock));
    }
    // step() increments the clock first and start() does not, so each step comes one second after
    // the previous fix and the clock always advances.
    void step(int32_t microdegreesNorth) { estimation.onGPSFix(fixAt(microdegreesNorth, ++clock)); }

    FakeModel model;
    // model is declared first, so it exists before the estimation that keeps its address.
    Estimation estimation{&model};
    uint32_t clock = 1000000;
};

TEST_F(OdometerEstimationTest, TheFirstUsableFixOnlyBecomesTheStartingPoint)
{
    start(500);
    EXPECT_TRUE(estimation.lastFix.valid);
    // Only positions are compared, so the time of 0 there plays no part.
    EXPECT_EQ(estimation.lastFix.position, fixAt(500, 0).position);
    EXPECT_EQ(estimation.odometer.distance, 0);
    EXPECT_TRUE(model.reported.empty());
}

TEST_F(OdometerEstimationTest, StepsAddByTheirLength)
{
    // Latitude offsets and what one step of that size adds (factor 1.0).
    const struct {
        int32_t offset;
        int64_t added; // millimetres; 0 = nothing, lastFix stays
    } cases[] = {
        {449, 0},          // 49.94 m: noise
        {450, 50052},      // 50.05 m: plain
        {1250, 139033},    // 139032.5 mm rounds half away from zero
        {4495, 499961},    // 499.96 m: plain
        {4496, 600087},    // 500.07 m: times 1.2
        {8991, 1200040},   // 1000.03 m
        {179814, 23999990}, // 19999.99 m: times 1.2
    };
    // A fresh estimation per case: the fix at time 1 becomes the start, and the one at time 2 is
    // the only step.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        FakeModel fresh;
        Estimation e(&fresh);
        e.onGPSFix(fixAt(0, 1));
        e.onGPSFix(fixAt(c.offset, 2));
        EXPECT_EQ(e.odometer.distance, c.added);
        // lastFix moves only when a step adds distance; a noise step leaves it in place and still
        // resets rejectionCount.
        EXPECT_EQ(e.lastFix.time, c.added ? 2u : 1u);
        EXPECT_EQ(fresh.reported.size(), c.added ? 1u : 0u);
        EXPECT_EQ(e.rejectionCount, 0u);
    }
}

// The limits themselves: up to 50 m noise, up to 500 m plain, up to
// 20000 m times 1.2, beyond that an outlier.
TEST(OdometerStep, EachLimitBelongsToTheRangeBelowIt)
{
    using application::detail::odometerIncrement;
    using application::detail::odometerStep;
    using application::detail::OdometerStep;
    // nextafter toward 1e9 gives the smallest double above the limit, the first value of the next
    // range.
    const auto justAbove = [](double metres) { return std::nextafter(metres, 1e9); };
    const struct {
        double metres;
        OdometerStep step;
        int64_t added; // millimetres with factor 1.0, when counted
    } cases[] = {
        {50.0, OdometerStep::Noise, 0},
        {justAbove(50.0), OdometerStep::Counted, 50000},
        {500.0, OdometerStep::Counted, 500000},
        {justAbove(500.0), OdometerStep::Counted, 600000},
        {20000.0, OdometerStep::Counted, 24000000},
        {justAbove(20000.0), OdometerStep::Outlier, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(odometerStep(c.metres), c.step);
        if (c.step == OdometerStep::Counted) {
            EXPECT_EQ(odometerIncrement(c.metres, 1.0), c.added);
        }
    }
}

TEST_F(OdometerEstimationTest, ShortStepsAccumulateFromTheLastAcceptedFix)
{
    start();
    step(360); // 40 m: nothing, lastFix stays at 0
    EXPECT_EQ(estimation.odometer.distance, 0);
    // The 40 m step was noise, so this step is measured from the start: 540 microdegrees is 60.06
    // m, counted as 60062 mm.
    step(540); // 60 m from the unchanged lastFix
    EXPECT_EQ(estimation.odometer.distance, 60062);
    ASSERT_EQ(model.reported.size(), 1u);
    EXPECT_EQ(model.reported[0].distance, 60062);
}

TEST_F(OdometerEstimationTest, TheFactorScalesEveryStep)
{
    start();
    estimation.correctionFactor = 1.05;
    step(540);  // 60.06 m: round(60062.04 x 1.05)
    // The previous step was counted, so this one starts at 540: 8991 microdegrees further, about
    // 1000.03 m, scaled by 1.2 and then by the factor.
    step(9531); // 1000.03 m further: round(1000032.97 x 1.2 x 1.05)
    EXPECT_EQ(estimation.odometer.distance, 63065 + 1260042);
}

TEST_F(OdometerEstimationTest, TheTenthRejectionInARowResynchronises)
{
    const struct {
        const char* name;
        int32_t offset;    // from the starting point
        uint32_t timeStep; // added to the starting point's time
    } rejections[] = {
        {"an outlier beyond 20 km", 179815, 1},
        {"a clock that did not advance", 4496, 0},
        {"a clock that went back", 4496, static_cast<uint32_t>(-5)},
    };
    // 179815 microdegrees is just over 20000 m. A time step of -5 wraps to 95, and since times are
    // compared as signed, it counts as going back.
    for (const auto& r : rejections) {
        SCOPED_TRACE(r.name);
        FakeModel fresh;
        Estimation e(&fresh);
        e.onGPSFix(fixAt(0, 100));
        // Setting the odometer makes the reference valid, so the resynchronisation can be seen
        // clearing it.
        e.setOdometer(5000000);
        for (int i = 1; i <= 9; ++i)
            e.onGPSFix(fixAt(r.offset, 100 + r.timeStep));
        EXPECT_EQ(e.rejectionCount, 9u);
        EXPECT_EQ(e.lastFix.time, 100u);
        EXPECT_TRUE(e.referenceValid);

        // The tenth rejection makes this fix the new start, with the count back at 0 and the
        // reference unusable, while the distance stays untouched.
        e.onGPSFix(fixAt(r.offset, 100 + r.timeStep));
        EXPECT_EQ(e.rejectionCount, 0u);
        EXPECT_EQ(e.lastFix.position, fixAt(r.offset, 0).position);
        EXPECT_FALSE(e.referenceValid);
        EXPECT_EQ(e.odometer.distance, 0);
        EXPECT_EQ(fresh.reported.size(), 1u); // only the driver's setting
    }
}

TEST_F(OdometerEstimationTest, AnAcceptedOrShortStepEndsARunOfRejections)
{
    start();
    for (int i = 0; i < 9; ++i)
        step(200000);
    // 100 microdegrees is about 11 m, which is noise: nothing is added, but a fix that is not an
    // outlier still ends the run.
    step(100); // 11 m: counts as a usable fix
    EXPECT_EQ(estimation.rejectionCount, 0u);
    step(200000);
    EXPECT_EQ(estimation.rejectionCount, 1u);
    // The noise step did not move lastFix, so the next outlier is measured from the start again.
    EXPECT_EQ(estimation.lastFix.position, fixAt(0, 0).position);
}

TEST_F(OdometerEstimationTest, FixesCountOnlyWhenValidDockedAndPowered)
{
    const struct {
        bool valid;
        ThreeState docking;
        ThreeState power;
    } cases[] = {
        {false, ThreeState::Yes, ThreeState::Yes},
        {true, ThreeState::No, ThreeState::Yes},
        {true, ThreeState::Yes, ThreeState::No},
        {true, ThreeState::Unknown, ThreeState::Yes},
        {true, ThreeState::Yes, ThreeState::Unknown},
    };
    for (const auto& c : cases) {
        FakeModel fresh;
        fresh.dockingState = c.docking;
        fresh.powerState = c.power;
        Estimation e(&fresh);
        GPSFix first = fixAt(0, 1);
        first.valid = c.valid;
        e.onGPSFix(first);
        // Any of these conditions keeps even the first fix from becoming the start; Unknown counts
        // like No.
        EXPECT_FALSE(e.lastFix.valid);

        // With a starting point taken while usable, the step still counts for nothing.
        fresh.dockingState = fresh.powerState = ThreeState::Yes;
        // This fix, taken while docked and powered, becomes the start, so only the condition
        // refuses the 1000 m step that follows.
        e.onGPSFix(fixAt(0, 1));
        fresh.dockingState = c.docking;
        fresh.powerState = c.power;
        GPSFix far = fixAt(8991, 2);
        far.valid = c.valid;
        e.onGPSFix(far);
        EXPECT_EQ(e.odometer.distance, 0);
        EXPECT_EQ(e.lastFix.time, 1u);
    }
}

TEST_F(OdometerEstimationTest, SettingTheOdometerWithoutAReferenceOnlySetsTheOffset)
{
    estimation.odometer.distance = 7000;
    estimation.setOdometer(1000000);
    // Without a previous reference, only the offset changes: 1000000 − 7000 = 993000 mm, reading
    // 1000 m.
    EXPECT_EQ(estimation.odometer.offset, 993000);
    EXPECT_EQ(estimation.odometer.metres(), 1000);
    EXPECT_EQ(estimation.correctionFactor, 1.0);
    EXPECT_TRUE(estimation.referenceValid);
    EXPECT_EQ(estimation.reference.distance, 7000);
    EXPECT_EQ(estimation.reference.offset, 993000);
    ASSERT_EQ(model.reported.size(), 1u);
    EXPECT_EQ(model.reported[0].offset, 993000);
}

TEST_F(OdometerEstimationTest, CalibrationLimits)
{
    constexpr int64_t km = 1000000; // millimetres
    const struct {
        const char* name;
        int64_t gps;    // millimetres the estimation added since the reference
        int64_t driver; // millimetres the driver's value grew
        double factor;  // from 1.0
    } cases[] = {
        {"ratio 1.2 moves by at most 0.05", 25 * km, 30 * km, 1.05},
        {"ratio 0.8 moves by at most 0.05", 25 * km, 20 * km, 0.95},
        {"a small ratio is taken whole", 25 * km, 25 * km + 250000, 1.01},
        {"ratio above 1.2", 24 * km, 30 * km, 1.0},
        {"ratio below 0.8", 30 * km, 23 * km + 990000, 1.0},
        {"a GPS delta of exactly 20 km counts", 20 * km, 21 * km, 1.05},
        {"a driver delta of exactly 20 km counts", 21 * km, 20 * km, 20.0 / 21.0},
        {"a GPS delta just short of 20 km", 20 * km - 1, 21 * km, 1.0},
        {"a driver delta just short of 20 km", 21 * km, 20 * km - 1, 1.0},
        {"deltas of 15 km", 15 * km, 15 * km + 500000, 1.0},
        {"a driver delta of exactly 1000000 km counts", 960000 * km, 1000000 * km, 1000.0 / 960.0},
        {"a driver delta beyond 1000000 km", 960000 * km, 1000000 * km + 1, 1.0},
        {"a GPS delta beyond 1000000 km", 1000000 * km + 1, 960000 * km, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel fresh;
        Estimation e(&fresh);
        // The reference gets 3 km of GPS distance with a reading of 100 km, so the deltas seen by
        // the second entry are exactly c.gps and c.driver.
        e.odometer.distance = 3 * km;
        e.setOdometer(100 * km);
        e.odometer.distance += c.gps;
        e.setOdometer(100 * km + c.driver);
        // For example, 25.25 km against 25 km is a ratio of 1.01, a step of 0.01 that is taken
        // whole, while 20 against 21 km is a step of about −0.048, also taken whole.
        EXPECT_DOUBLE_EQ(e.correctionFactor, c.factor);
        // Whatever happens to the factor, the offset makes the reading equal the value entered.
        EXPECT_EQ(e.odometer.metres(), (100 * km + c.driver) / 1000);
        EXPECT_TRUE(e.referenceValid);
        EXPECT_EQ(e.reference.distance, 3 * km + c.gps);
        EXPECT_EQ(fresh.reported.size(), 2u);
    }
}

TEST_F(OdometerEstimationTest, AResynchronisationStopsTheNextCalibration)
{
    start();
    estimation.setOdometer(0);
    for (int i = 0; i < 10; ++i)
        step(200000);
    ASSERT_FALSE(estimation.referenceValid);
    // These are the deltas of the 1.05 calibration case, but without a reference this entry only
    // makes a new reference.
    estimation.odometer.distance += 25000000;
    estimation.setOdometer(30000000);
    EXPECT_EQ(estimation.correctionFactor, 1.0);
    EXPECT_TRUE(estimation.referenceValid);
}

TEST_F(OdometerEstimationTest, ValuesFromADamagedFileWrapInsteadOfOverflowing)
{
    estimation.odometer.distance = std::numeric_limits<int64_t>::max();
    estimation.reference.offset = std::numeric_limits<int64_t>::max();
    estimation.referenceValid = true;
    // The offset −1000 − INT64_MAX wraps to INT64_MAX − 998, and distance plus offset wraps to
    // −1000 mm, reading −1 m. The driver delta is negative, so the factor stays.
    estimation.setOdometer(-1000);
    EXPECT_EQ(estimation.odometer.metres(), -1);

    // lastFix was never set, so start() makes the start; the 500.07 m step then adds 600087 to
    // INT64_MAX, which wraps.
    start();
    step(4496);
    EXPECT_EQ(estimation.odometer.distance, std::numeric_limits<int64_t>::min() + 600087 - 1);
}

TEST_F(OdometerEstimationTest, ResetRestoresTheStartingValues)
{
    start();
    step(8991);
    estimation.setOdometer(1000);
    estimation.correctionFactor = 0.9;
    estimation.reset();
    EXPECT_EQ(estimation.odometer.distance, 0);
    EXPECT_EQ(estimation.odometer.offset, 0);
    EXPECT_FALSE(estimation.lastFix.valid);
    EXPECT_EQ(estimation.correctionFactor, 1.0);
    EXPECT_FALSE(estimation.referenceValid);
    EXPECT_EQ(estimation.reference.offset, 0);
}

// The record with odometer (1000, -7), one rejection, lastFix, factor 1.0 and
// a valid reference (2000, 3).
std::vector<uint8_t> storedEstimation(const std::vector<uint8_t>& factor, uint8_t referenceValid)
{
    // Only the factor and referenceValid bytes vary, so the load tests can change just those.
    return concat({
        hexBytes("01 00"),                                         // the estimation's header
        hexBytes("01 00 e803000000000000 f9ffffffffffffff"),       // odometer with its header
        hexBytes("01"),                                            // rejectionCount
        hexBytes("01 00 01 0a000000 01 00 01000000 02000000 0300 0400 05 0600"), // lastFix
        factor,
        {referenceValid},
        hexBytes("d007000000000000 0300000000000000"),             // reference, no header again
    });
}

// The ArchiveForm test shows these are the bytes saved for the default factor of 1.0.
const auto factorOne = hexBytes("000000000000f03f");

TEST_F(OdometerEstimationTest, ArchiveForm)
{
    estimation.odometer = Odometer{1000, -7};
    estimation.rejectionCount = 1;
    estimation.lastFix.valid = true;
    estimation.lastFix.time = 10;
    estimation.lastFix.position.set(1, 2);
    estimation.lastFix.course = 3;
    estimation.lastFix.speed = 4;
    estimation.lastFix.satellites = 5;
    estimation.lastFix.hdop = 6;
    estimation.referenceValid = true;
    estimation.reference = Odometer{2000, 3};
    const auto bytes = storedEstimation(factorOne, 1);
    EXPECT_EQ(testing_archive::savedBytes(estimation), bytes);

    testing_archive::MemoryInput in(bytes);
    FakeModel other;
    Estimation loaded(&other);
    in.archive.load(loaded);
    // The load stops exactly at the end, so it reads exactly what save wrote.
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(loaded.odometer.distance, 1000);
    EXPECT_EQ(loaded.odometer.offset, -7);
    EXPECT_EQ(loaded.rejectionCount, 1u);
    EXPECT_EQ(loaded.lastFix.time, 10u);
    EXPECT_EQ(loaded.lastFix.hdop, 6u);
    EXPECT_EQ(loaded.correctionFactor, 1.0);
    EXPECT_TRUE(loaded.referenceValid);
    EXPECT_EQ(loaded.reference.distance, 2000);
    EXPECT_EQ(loaded.reference.offset, 3);
}

TEST_F(OdometerEstimationTest, AStoredFactorThatCalibrationCannotReachIsReplaced)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        double factor;
        bool referenceValid;
    } cases[] = {
        {"0.8", hexBytes("9a9999999999e93f"), 0.8, true},
        {"1.2", hexBytes("333333333333f33f"), 1.2, true},
        {"just above 1.2", hexBytes("343333333333f33f"), 1.0, false},
        {"0.5", hexBytes("000000000000e03f"), 1.0, false},
        {"0", hexBytes("0000000000000000"), 1.0, false},
        {"-1.0", hexBytes("000000000000f0bf"), 1.0, false},
        {"infinity", hexBytes("000000000000f07f"), 1.0, false},
        {"not a number", hexBytes("000000000000f87f"), 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case stores referenceValid as 1; a replaced factor clears it, so calibration
        // starts again from the next entry.
        testing_archive::MemoryInput in(storedEstimation(c.bytes, 1));
        FakeModel other;
        Estimation loaded(&other);
        in.archive.load(loaded);
        // 0.8 and 1.2 themselves are kept, since the range is inclusive.
        EXPECT_EQ(loaded.correctionFactor, c.factor);
        EXPECT_EQ(loaded.referenceValid, c.referenceValid);
        EXPECT_EQ(loaded.reference.distance, 2000);
        // The reference and the end are still read after a rejected factor, so the rest of the
        // record stays aligned.
        EXPECT_TRUE(in.atEnd());
    }
}

} // namespace
