/*
 * Checks the working-time record: which time fields each state change stamps and which changes it
 * refuses, that the stamps follow a stepped test clock through a working day, that a new driver
 * resets the record while the same one changes nothing, and the archive bytes.
 */
#include "model/time_keeping.h"

#include "model/archive_test_support.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

using application::TimeKeeping;
using testing_archive::hexBytes;

// The time fields by name, so that a table can say which ones a change sets.
uint32_t& field(TimeKeeping& record, const std::string& name)
{
    if (name == "startOfWork")
        return record.startOfWork;
    if (name == "endOfWork")
        return record.endOfWork;
    if (name == "startOfLastPause")
        return record.startOfLastPause;
    // Any other name falls through to endOfLastPause, so only the four names in timeFields are
    // meant here.
    return record.endOfLastPause;
}

const char* const timeFields[] = {"startOfWork", "endOfWork", "startOfLastPause", "endOfLastPause"};

TEST(TimeKeeping, StateChanges)
{
    constexpr uint32_t other = 7; // a stored value that is no state
    const struct {
        uint32_t from;
        uint32_t to;
        std::set<std::string> setFields; // empty: refused
    } cases[] = {
        {TimeKeeping::Working, TimeKeeping::NotWorking, {"endOfWork"}},
        {TimeKeeping::Working, TimeKeeping::Paused, {"startOfLastPause"}},
        {TimeKeeping::Paused, TimeKeeping::NotWorking, {"endOfLastPause", "endOfWork"}},
        {TimeKeeping::Paused, TimeKeeping::Working, {"endOfLastPause"}},
        {TimeKeeping::NotWorking, TimeKeeping::Working, {"startOfWork"}},
        {other, TimeKeeping::Working, {"startOfWork"}},
        {TimeKeeping::NotWorking, TimeKeeping::NotWorking, {}},
        {TimeKeeping::Working, TimeKeeping::Working, {}},
        {TimeKeeping::Paused, TimeKeeping::Paused, {}},
        {TimeKeeping::NotWorking, TimeKeeping::Paused, {}},
        {other, TimeKeeping::Paused, {}},
        {other, TimeKeeping::NotWorking, {}},
        {TimeKeeping::Working, 3, {}},
        {TimeKeeping::NotWorking, other, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        TimeKeeping record;
        record.state = c.from;
        record.driverId = 4;
        record.lastAction = 1;
        // All time fields and lastAction start at 1, so a field left alone still reads 1, while a
        // stamped one reads the new clock time.
        for (const char* name : timeFields)
            field(record, name) = 1;

        // before and after bracket the single clock reading that changeState takes, which becomes
        // lastAction and every stamped field.
        const uint32_t before = io::nowSeconds();
        const bool changed = record.changeState(c.to);
        const uint32_t after = io::nowSeconds();

        EXPECT_EQ(changed, !c.setFields.empty());
        EXPECT_EQ(record.state, changed ? c.to : c.from);
        EXPECT_EQ(record.driverId, 4u);
        if (changed) {
            EXPECT_GE(record.lastAction, before);
            EXPECT_LE(record.lastAction, after);
        } else {
            EXPECT_EQ(record.lastAction, 1u);
        }
        // Stamped fields must equal lastAction exactly, since one reading serves them all. For
        // example, Paused to NotWorking sets both endOfLastPause and endOfWork to it.
        for (const char* name : timeFields)
            EXPECT_EQ(field(record, name), c.setFields.count(name) ? record.lastAction : 1u) << name;
    }
}

class TimeKeepingClock : public testing::Test {
protected:
    void TearDown() override { io::testclock::reset(); }
    // Moves the clock on by a minute and returns the new time.
    uint32_t aMinuteLater()
    {
        // The step is in milliseconds: 60000 is the minute that nowSeconds then reports.
        io::testclock::advance(60000);
        return io::nowSeconds();
    }
};

TEST_F(TimeKeepingClock, AWorkingDayKeepsTheTimesOfEachChange)
{
    TimeKeeping record;
    const uint32_t started = aMinuteLater();
    ASSERT_TRUE(record.changeState(TimeKeeping::Working));
    const uint32_t paused = aMinuteLater();
    ASSERT_TRUE(record.changeState(TimeKeeping::Paused));
    const uint32_t resumed = aMinuteLater();
    ASSERT_TRUE(record.changeState(TimeKeeping::Working));
    const uint32_t ended = aMinuteLater();
    ASSERT_TRUE(record.changeState(TimeKeeping::NotWorking));

    // With a minute between changes, each stamp falls in its own window: at or after the reading
    // taken before its change, and before the reading taken for the next one.
    EXPECT_GE(record.startOfWork, started);
    EXPECT_LT(record.startOfWork, paused);
    EXPECT_GE(record.startOfLastPause, paused);
    EXPECT_LT(record.startOfLastPause, resumed);
    EXPECT_GE(record.endOfLastPause, resumed);
    EXPECT_LT(record.endOfLastPause, ended);
    EXPECT_GE(record.endOfWork, ended);
    EXPECT_EQ(record.lastAction, record.endOfWork);
}

TEST_F(TimeKeepingClock, ANewDriverStartsTheRecordAfresh)
{
    TimeKeeping record;
    // From driverId 0 to 12 counts as a change.
    ASSERT_TRUE(record.setDriverId(12));
    ASSERT_TRUE(record.changeState(TimeKeeping::Working));
    ASSERT_TRUE(record.changeState(TimeKeeping::Paused));
    const TimeKeeping before = record;

    // The same id is refused and leaves the paused record as it was.
    EXPECT_FALSE(record.setDriverId(12));
    EXPECT_EQ(record.state, before.state);
    EXPECT_EQ(record.lastAction, before.lastAction);
    EXPECT_EQ(record.startOfWork, before.startOfWork);

    const uint32_t now = aMinuteLater();
    EXPECT_TRUE(record.setDriverId(13));
    EXPECT_EQ(record.driverId, 13u);
    // The new driver's record is NotWorking with every time field zero, though the previous record
    // was paused.
    EXPECT_EQ(record.state, TimeKeeping::NotWorking);
    EXPECT_GE(record.lastAction, now);
    for (const char* name : timeFields)
        EXPECT_EQ(field(record, name), 0u) << name;
}

TEST(TimeKeeping, ArchiveForm)
{
    TimeKeeping record;
    record.state = TimeKeeping::Paused;
    record.driverId = 0x0a0b0c0d;
    record.lastAction = 3;
    record.startOfWork = 4;
    record.endOfWork = 5;
    record.startOfLastPause = 6;
    record.endOfLastPause = 7;
    // driverId 0x0a0b0c0d appears as 0d0c0b0a, so after the leading bytes each field is four
    // little-endian bytes, in declaration order.
    const auto bytes = hexBytes("01 00 02000000 0d0c0b0a 03000000 04000000 05000000 06000000 07000000");
    EXPECT_EQ(testing_archive::savedBytes(record), bytes);

    testing_archive::MemoryInput in(bytes);
    TimeKeeping loaded;
    in.archive.load(loaded);
    // Saving the loaded record again gives the same bytes, so load read all seven fields in save's
    // order.
    EXPECT_EQ(testing_archive::savedBytes(loaded), bytes);

    loaded.clear();
    // clear leaves a record that archives like a default-constructed one.
    EXPECT_EQ(testing_archive::savedBytes(loaded), testing_archive::savedBytes(TimeKeeping()));
}

} // namespace
