/*
 * Builds fixed example payloads for the benchmarks. The order and the status list are assembled as
 * fleetsim node trees and encoded by fleetsim::encode. The trip report is filled through kavrin's
 * typed attributes and encoded by kavrin::Message::toBuffer. Every value is a constant, so each
 * call yields the same bytes and every figure sharing a payload measures the same input.
 */
#include "bench/fleet_payloads.h"

#include "fleet_server/message.h"
#include "testing/fleet_sim/message_table.h"
#include "testing/fleet_sim/node_codec.h"

#include <string>

namespace bench {

namespace {

using fleetsim::Node;

// A fixed time, so every payload that carries a time is identical from call to call.
constexpr int64_t someUnixTime = 1765000000;

// Copies fleetsim's bytes into a Buffer sized to them.
Buffer asBuffer(const fleetsim::Bytes& bytes)
{
    Buffer buffer(static_cast<uint32_t>(bytes.size()), 200);
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// A structure node with the latitude under key 1 and the longitude under key 2.
Node position(int64_t latitude, int64_t longitude)
{
    Node node = Node::structure();
    node.set(1, Node::integer(latitude));
    node.set(2, Node::integer(longitude));
    return node;
}

void fillPosition(kavrin::PositionAttribute& position, uint32_t latitude, uint32_t longitude)
{
    position.set();
    position.latitude.set(latitude);
    position.longitude.set(longitude);
}

// Each attribute has set() called on itself before its fields, here and in fillPosition and
// fillPoint.
void fillFix(kavrin::GPSFixAttribute& fix, int32_t time)
{
    fix.set();
    fix.gpsState.set(kavrin::GPSState::Current);
    fillPosition(fix.position, 52520008, 13404954);
    fix.time.set(time);
    fix.course.set(27150);
    fix.speed.set(412);
}

// The latitude is offset by time % 1000, which ties each point's position to its time.
void fillPoint(kavrin::POIAttribute& point, int32_t time, int64_t odometer)
{
    point.set();
    fillPosition(point.position, 52520008 + time % 1000, 13404954);
    point.time.set(time);
    point.odometer.set(odometer);
}

} // namespace

Buffer orderPayload()
{
    fleetsim::Message order(fleetsim::ids::OrderMsg);
    order.setReference(4711);
    order.set(1, Node::integer(100042));
    order.set(2, Node::string("ORD-2026-100042"));
    order.set(3, Node::integer(1));
    order.set(4, Node::string("Pick up 14 pallets of chilled goods at gate 7, ramp B. Call the yard office "
                              "before arrival; the driver must show the delivery note and the temperature "
                              "log.\r\nDeliver to the central warehouse before noon."));
    order.set(5, Node::integer(7));
    Node destination = Node::structure();
    destination.set(1, position(52520008, 13404954));
    destination.set(2, Node::string("Alexanderplatz 1, 10178 Berlin"));
    order.set(6, destination);
    order.set(7, Node::boolean(true));
    order.set(8, Node::time(someUnixTime + 7200));
    Node book = Node::list();
    // The numbers end in 0110 to 0117. Only i = 0, 2, 4 and 6 get a name, so four of the eight
    // entries have one.
    for (int i = 0; i < 8; ++i) {
        Node entry = Node::structure();
        entry.set(1, Node::string("+49 30 555 01" + std::to_string(10 + i)));
        if (i % 2 == 0) // the name is optional; many entries are a bare number
            entry.set(2, Node::string("Dispatch desk " + std::to_string(i + 1)));
        book.append(entry);
    }
    order.set(9, book);
    return asBuffer(fleetsim::encode(order));
}

Buffer statusListPayload()
{
    // Sixteen entries with ids 200 to 215 and reasons numbered 1 to 16; key 255 carries 90001
    // beside the list.
    fleetsim::Message statuses(fleetsim::ids::StatusCfgMsg);
    statuses.setReference(4712);
    Node list = Node::list();
    for (int i = 0; i < 16; ++i) {
        Node status = Node::structure();
        status.set(1, Node::integer(200 + i));
        status.set(2, Node::string("Waiting at customer, reason " + std::to_string(i + 1)));
        list.append(status);
    }
    statuses.set(1, list);
    statuses.set(255, Node::integer(90001));
    return asBuffer(fleetsim::encode(statuses));
}

// Shared by tripReportPayload and the trip-report encode figure, so both encode the same report.
void fillTripReport(kavrin::TripReportMsg& report)
{
    // All times count from now, which is someUnixTime moved onto the link's epoch. The last docked
    // fix is 60 s before now and the points are 5400 s before, 3600 s before and at now. The idle
    // start is 4000 s before, and the ETA is 1500 s ahead.
    const int32_t now = static_cast<int32_t>(someUnixTime - fleetsim::kLinkEpochUnixSeconds);
    report.messageReference.set(812);
    kavrin::UpdateRecordAttribute& record = report.updateRecord;
    record.set();
    record.time.set(now);
    fillFix(record.gpsFix, now);
    record.odometer.set(184220);
    record.tripMode.set(static_cast<kavrin::TripMode>(1));
    record.etaInfo.set();
    record.etaInfo.orderId.set(100042);
    record.etaInfo.distance.set(12800);
    record.etaInfo.eta.set(now + 1500);
    record.stationary.set(false);
    record.docked.set(true);
    record.powerOn.set(true);
    fillFix(record.lastDockedGpsFix, now - 60);
    record.privacyMode.set(false);
    fillPoint(report.previousEndPoint, now - 5400, 184010);
    fillPoint(report.startPoint, now - 3600, 184020);
    fillPoint(report.endPoint, now, 184220);
    report.maxSpeed.set(980);
    report.tripMode.set(static_cast<kavrin::TripMode>(1));
    report.idleStartTime.set(now - 4000);
}

Buffer tripReportPayload()
{
    // The payload goes through toMessage and toBuffer, the same typed encoding the device's
    // reports take, so the decode figure reads exactly what that encoder writes.
    kavrin::TripReportMsg report;
    fillTripReport(report);
    kavrin::Message message;
    report.toMessage(message);
    Buffer payload(0, 200);
    message.toBuffer(payload);
    return payload;
}

} // namespace bench
