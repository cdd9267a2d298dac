#include "daemon/controller.h"

#include "daemon/link_time.h"
#include "fleet_server/messages/report_messages.h"

#include <climits>

namespace application {

namespace {

// The model marks a time or duration it could not determine this way; the
// server is then told nothing rather than a made-up value.
constexpr int32_t undetermined = INT_MAX;

// The GPS part of an odometer in whole metres, the driver's offset left out.
int64_t gpsMetres(const Odometer& odometer)
{
    return odometer.distance / 1000;
}

void fillPoint(kavrin::POIAttribute& attribute, const Position& position, uint32_t unixTime, int64_t odometerMetres)
{
    // The signed coordinates travel as their 32-bit pattern.
    attribute.position.latitude.set(static_cast<uint32_t>(position.latitude));
    attribute.position.longitude.set(static_cast<uint32_t>(position.longitude));
    attribute.position.set();
    attribute.time.set(toLinkTime(unixTime));
    attribute.odometer.set(odometerMetres);
    attribute.set();
}

void fillPoint(kavrin::POIAttribute& attribute, const POI& point)
{
    fillPoint(attribute, point.position, point.time, point.odometer.metres());
}

} // namespace

void Controller::onOdometerChanged(const Model&, const Odometer&)
{
    sendLogbookStateEvent();
}

void Controller::onStandstillReport(const Model&, const POI& start, int32_t duration)
{
    kavrin::StandstillReportMsg report;
    fillPoint(report.startPoint, start);
    report.duration.set(duration);
    sendEvent(report, false);
}

void Controller::onOverspeedReport(const Model&, const POI& start, const POI& end, uint16_t maxSpeed,
                                   uint16_t speedLimit)
{
    kavrin::OverspeedReportMsg report;
    fillPoint(report.startPoint, start);
    fillPoint(report.endPoint, end);
    report.maxSpeed.set(maxSpeed);
    report.speedLimit.set(speedLimit);
    report.distance.set(gpsMetres(end.odometer) - gpsMetres(start.odometer));
    sendEvent(report, false);
}

void Controller::onTripStateChanged(const Model&, int32_t, int32_t)
{
    sendLogbookStateEvent();
    sendPrivacyStateEvent();
}

void Controller::onTripReport(const Model&, const POI& previousEnd, const POI& start, const POI& end,
                              int32_t tripMode, uint16_t maxSpeed, int32_t idleStartTime)
{
    kavrin::TripReportMsg report;
    const int64_t endOdometer = end.odometer.metres();
    // The start's reading is taken back from the end by the distance driven,
    // so that a driver's correction during the trip cannot make it jump.
    const int64_t driven = gpsMetres(end.odometer) - gpsMetres(start.odometer);
    fillPoint(report.startPoint, start.position, start.time, endOdometer - driven);
    fillPoint(report.endPoint, end);
    report.tripMode.set(static_cast<kavrin::TripMode>(tripMode));
    if (previousEnd.valid)
        fillPoint(report.previousEndPoint, previousEnd);
    report.maxSpeed.set(maxSpeed);
    if (idleStartTime != undetermined)
        report.idleStartTime.set(toLinkTime(static_cast<uint32_t>(idleStartTime)));
    sendEvent(report, false);
}

void Controller::onPowerReport(const Model&, bool on, int32_t previousDuration)
{
    kavrin::PowerReportMsg report;
    report.powerOn.set(on);
    if (previousDuration != undetermined)
        report.previousStateDuration.set(previousDuration);
    sendEvent(report, false);
}

void Controller::onETAStateChanged(bool tracking, uint32_t orderId)
{
    kavrin::ETAReportMsg report;
    report.etaState.set(tracking ? kavrin::ETAState::Started : kavrin::ETAState::Stopped);
    report.orderId.set(orderId);
    sendEvent(report, false);
}

} // namespace application
