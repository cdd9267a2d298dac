/*
 * Checks the bytes of the report events. Each report is stamped with the minimal update record,
 * given its points through setPoint and encoded. Optional keys stay out until they are set. The
 * last test shows that a point, once set, still needs every member before it can be encoded.
 */
#include "fleet_server/messages/report_messages.h"

#include "fleet_server/messages/event_test_support.h"
#include "fleet_server/test_bytes.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

using namespace kavrin;
using namespace kavrin::test;

namespace {

// Encoded "13 01 12 01 C2 01 02 C2 02 02 C2 <time> 03 C2 <odometer>".
void setPoint(POIAttribute& point, int32_t time, int64_t odometer)
{
    point.position.latitude.set(1);
    point.position.longitude.set(2);
    point.position.set();
    point.time.set(time);
    point.odometer.set(odometer);
    // The position is marked set after both coordinates, and the point after all its members, so
    // each is written as a record.
    point.set();
}

} // namespace

TEST(TripReportMsg, LeavesOutTheUndeterminedFields)
{
    TripReportMsg trip;
    trip.messageReference.set(1);
    stamp(trip);
    setPoint(trip.startPoint, 10, 11);
    setPoint(trip.endPoint, 20, 15);
    trip.maxSpeed.set(90);
    trip.tripMode.set(static_cast<TripMode>(2));
    // Keys 4 and 6 are absent, so the keys run 03, 05, FF; a maxSpeed of 90 is written as 5A.
    EXPECT_EQ(encoded(trip), "14 15 00 C2 01 "
                             "01 13 01 12 01 C2 01 02 C2 02 02 C2 0A 03 C2 0B "
                             "02 13 01 12 01 C2 01 02 C2 02 02 C2 14 03 C2 0F "
                             "03 C2 02 05 C2 5A FF 11 01 C2 07");

    // The optional keys now appear in key order, 04 before 05 and 06 after it.
    setPoint(trip.previousEndPoint, 5, 9);
    trip.idleStartTime.set(6);
    EXPECT_NE(encoded(trip).find("03 C2 02 04 13 01 12 01 C2 01 02 C2 02 02 C2 05 03 C2 09 05 C2 5A 06 C2 06 FF"),
              std::string::npos);
}

TEST(ReportMessages, WriteTheirFieldsInKeyOrder)
{
    PowerReportMsg power;
    stamp(power);
    power.powerOn.set(true);
    EXPECT_EQ(encoded(power), "14 2C 01 C1 FF 11 01 C2 07");
    power.previousStateDuration.set(3600);
    // 3600 is 0x0E10 and so takes two bytes after C4.
    EXPECT_EQ(encoded(power), "14 2C 01 C1 02 C4 0E 10 FF 11 01 C2 07");

    StandstillReportMsg standstill;
    stamp(standstill);
    // A time of -1 is written as C3 01, and a duration of 0 is still sent.
    setPoint(standstill.startPoint, -1, 0);
    standstill.duration.set(0);
    EXPECT_EQ(encoded(standstill), "14 14 01 13 01 12 01 C2 01 02 C2 02 02 C3 01 03 C2 00 02 C2 00 FF 11 01 C2 07");

    OverspeedReportMsg overspeed;
    stamp(overspeed);
    setPoint(overspeed.startPoint, 1, 1);
    setPoint(overspeed.endPoint, 2, 2);
    overspeed.maxSpeed.set(130);
    overspeed.speedLimit.set(100);
    overspeed.distance.set(1);
    EXPECT_EQ(encoded(overspeed), "14 1C 01 13 01 12 01 C2 01 02 C2 02 02 C2 01 03 C2 01 "
                                  "02 13 01 12 01 C2 01 02 C2 02 02 C2 02 03 C2 02 "
                                  "03 C2 82 04 C2 64 05 C2 01 FF 11 01 C2 07");

    ETAReportMsg eta;
    stamp(eta);
    eta.etaState.set(ETAState::Stopped);
    eta.orderId.set(42);
    EXPECT_EQ(encoded(eta), "14 20 01 C2 01 02 C2 2A FF 11 01 C2 07");
}

TEST(ReportMessages, APointMissingAMemberIsNotSent)
{
    StandstillReportMsg standstill;
    stamp(standstill);
    setPoint(standstill.startPoint, 1, 1);
    // Clearing one member leaves the point itself set, and encoding then fails.
    standstill.startPoint.odometer.clear();
    standstill.duration.set(5);
    EXPECT_EQ(thrownText<SerializeException>([&] { encoded(standstill); }), "missing attribute");
}
