/*
 * Each record lists its members once as key, member and Required or Optional, and that single list
 * serves both directions: AStructAttribute passes a FieldReader when parsing and a FieldWriter
 * when serializing.
 */
#include "fleet_server/record_attributes.h"

namespace kavrin {

void PositionAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, latitude, Required);
    visit(2, longitude, Required);
}

void DestinationAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, position, Required);
    visit(2, description, Required);
}

void GPSFixAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, gpsState, Required);
    visit(2, position, Required);
    visit(3, time, Required);
    visit(4, course, Required);
    visit(5, speed, Required);
}

void POIAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, position, Required);
    visit(2, time, Required);
    visit(3, odometer, Required);
}

// Only the number is required, so an entry carrying just a number still parses as Set with its
// name Absent.
void TelephoneNumberAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, number, Required);
    visit(2, name, Optional);
}

void ETAInfoAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, orderId, Required);
    visit(2, distance, Required);
    visit(3, eta, Required);
}

// Only time is required; a record with nothing else set writes as a struct holding key 1 alone,
// while a record missing time fails with "missing attribute" even if other members are set.
void UpdateRecordAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, time, Required);
    visit(2, gpsFix, Optional);
    visit(3, odometer, Optional);
    visit(4, tripMode, Optional);
    visit(5, etaInfo, Optional);
    visit(6, stationary, Optional);
    visit(7, docked, Optional);
    visit(8, powerOn, Optional);
    visit(9, lastDockedGpsFix, Optional);
    visit(10, privacyMode, Optional);
}

void StatusAttribute::visitMembers(FieldVisitor& visit)
{
    visit(1, statusId, Required);
    visit(2, text, Required);
}

} // namespace kavrin
