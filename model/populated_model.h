/*
 * Gives test code one fully populated Model. Two helpers build valid fixes and points at fixed
 * coordinates, varying only time, speed and odometer, and populate fills the members of every
 * subsystem. Members marked "not stored" are set as well.
 */
#pragma once
// A model with a value in each kind of stored member: the database file's
// byte fixture is written from it, and the fuzz seeds start from it.

#include "model/model.h"
#include "runtime/address.h"

#include <cstdint>

namespace testing_model {

using application::GPSFix;
using application::Model;
using application::Order;
using application::Status;
using application::TelephoneBookEntry;
using application::TextMessage;
using application::ThreeState;

// Every sample fix lies at the same position with the same course, satellite count and hdop; only
// time and speed differ.
inline GPSFix sampleFix(uint32_t time, uint16_t speed)
{
    GPSFix fix;
    fix.valid = true;
    fix.time = time;
    fix.position.set(52000000, 13000000);
    fix.course = 90;
    fix.speed = speed;
    fix.satellites = 7;
    fix.hdop = 12;
    return fix;
}

// The longitude is fixed; only latitude, time and odometer parts vary between points.
inline application::POI samplePoint(int32_t latitude, uint32_t time, int64_t distance, int64_t offset)
{
    application::POI point;
    point.valid = true;
    point.position.set(latitude, 13000000);
    point.time = time;
    point.odometer.distance = distance;
    point.odometer.offset = offset;
    return point;
}

// A value in each kind of stored member, and in some that are not stored.
inline void populate(Model& m)
{
    m.outgoingMessageNumber = 0x1234;
    // Two received numbers, held in the order they are pushed.
    m.receivedMessageNumbers.pushBack(7);
    m.receivedMessageNumbers.pushBack(0x01020304);
    m.deviceId = "dev1";
    m.activated = true;
    m.simId = "8949";
    m.lup = 0x0102;
    m.serverAddresses = {io::Address::parse("192.0.2.10:4000"), io::Address::parse("198.51.100.7:80")};
    m.preferredOperators = "26201";
    m.cyclicUpdateIntervalHome = 60;
    m.cyclicUpdateIntervalOther = 300;
    m.currentFix = sampleFix(0x99, 1); // not stored
    // lastValidFix and lastDockedFix are equal; lastPoweredFix is one second later at speed 0.
    m.lastValidFix = m.lastDockedFix = sampleFix(0x65000000, 50);
    m.lastPoweredFix = sampleFix(0x65000001, 0);

    auto& odometer = m.odometerEstimation;
    odometer.odometer.distance = 1500000;
    odometer.odometer.offset = -200;
    odometer.rejectionCount = 3;
    // The estimation's last fix is a copy of the model's lastPoweredFix.
    odometer.lastFix = m.lastPoweredFix;
    odometer.correctionFactor = 1.05;
    odometer.referenceValid = true;
    odometer.reference.distance = 1000;
    odometer.reference.offset = 2;

    m.standstillReporting.active = true;
    // The standstill start's odometer parts, 1000 and 2, match the estimation's reference.
    m.standstillReporting.start = samplePoint(52000000, 0x65000010, 1000, 2);
    m.standstillReporting.enabled = true;
    m.standstillReporting.minimumDuration = 120;
    m.standstillReporting.maximumDistance = 300;

    m.overspeedReporting.active = true; // not stored
    m.overspeedReporting.enabled = true;
    m.overspeedReporting.minimumDuration = 30;
    m.overspeedReporting.maxSpeed = 140;

    auto& trip = m.tripReporting;
    trip.tripMode = 1;
    trip.previousEnd = samplePoint(52001000, 0x65000020, 2000, 0);
    trip.enabled = true;
    trip.minimumDistance = 1000;
    trip.minimumDuration = 120;
    trip.powerStopDelay = 90;
    trip.standstillStopDelay = 300;

    m.logbookEnabled = true;
    m.privacyModeEnabled = true;
    // Power is recorded as reported on, with a last change time set.
    m.powerReporting.state = ThreeState::Yes;
    m.powerReporting.enabled = true;
    m.powerReporting.lastChange = 0x65000030;
    m.generator.counter = 5;

    // Order 17 is the one etaReporting.armedOrderId refers to below.
    Order order(17);
    order.text = "Go";
    order.sequenceNumber = 2;
    order.receivedAt = 0x65000040;
    order.lastModified = 0x65000041;
    order.number = "A-1";
    order.destination.set(52002000, 13001000);
    order.destinationDescription = "Dock 4";
    order.type = 3;
    order.state = Order::Accepted;
    order.allowedActiveStates = 3;
    order.plannedArrivalTime = 0x65001000;
    // One entry is given a name and one only a number.
    order.telephoneBook = {TelephoneBookEntry("0301", "Desk"), TelephoneBookEntry("0302")};
    m.orders.insert(order);
    m.orderStatuses.insert(Status(1, "Loading"));
    TextMessage message(3);
    message.text = "Hi";
    message.sequenceNumber = 3;
    message.receivedAt = 0x65000050;
    message.lastModified = 0x65000051;
    message.read = true;
    m.textMessages.insert(message);
    // Statuses are inserted with ids 4 and then 2, not in id order.
    m.statuses.insert(Status(4, "Fuel"));
    m.statuses.insert(Status(2, "Break"));

    m.etaReporting.enabled = true;
    m.etaReporting.armedOrderId = 17;
    m.etaReporting.navigationValid = true; // not stored
    // Aggregate initialisation is positional, so these seven values follow the order of the
    // timeKeeping members' declarations.
    m.timeKeeping = {1, 42, 0x65000060, 0x65000061, 0, 0x65000062, 0x65000063};
    m.workingTimeEnabled = true;
    m.tripModeFollowsWorkingTime = true;
}

} // namespace testing_model
