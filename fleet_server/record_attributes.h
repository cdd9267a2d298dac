#pragma once
// The records carried as struct fields: positions, destinations, GPS fixes,
// points of interest, telephone-book entries, ETA information, the update
// record of every event and the entries of status lists. They hold protocol
// values only; mapping them to the data model is the controller's business.

#include "fleet_server/struct_attribute.h"

#include <string>

namespace kavrin {

// Microdegrees; the signed model coordinates travel as their 32-bit pattern.
class PositionAttribute : public AStructAttribute {
public:
    Attribute<uint32_t> latitude;
    Attribute<uint32_t> longitude;

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, latitude, Required);
        visit(2, longitude, Required);
    }
};

class DestinationAttribute : public AStructAttribute {
public:
    PositionAttribute position;
    Attribute<std::string> description;

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, position, Required);
        visit(2, description, Required);
    }
};

class GPSFixAttribute : public AStructAttribute {
public:
    Attribute<GPSState> gpsState;
    PositionAttribute position;
    Attribute<int32_t> time; // seconds since 2000-01-01 UTC
    Attribute<uint16_t> course;
    Attribute<uint16_t> speed;

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, gpsState, Required);
        visit(2, position, Required);
        visit(3, time, Required);
        visit(4, course, Required);
        visit(5, speed, Required);
    }
};

class POIAttribute : public AStructAttribute {
public:
    PositionAttribute position;
    Attribute<int32_t> time; // seconds since 2000-01-01 UTC
    Attribute<int64_t> odometer; // metres

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, position, Required);
        visit(2, time, Required);
        visit(3, odometer, Required);
    }
};

class TelephoneNumberAttribute : public AStructAttribute {
public:
    Attribute<std::string> number;
    Attribute<std::string> name;

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, number, Required);
        visit(2, name, Optional);
    }
};

class ETAInfoAttribute : public AStructAttribute {
public:
    Attribute<uint32_t> orderId;
    Attribute<int64_t> distance;
    Attribute<int32_t> eta; // seconds since 2000-01-01 UTC

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, orderId, Required);
        visit(2, distance, Required);
        visit(3, eta, Required);
    }
};

// The device-state snapshot under key 255 of every event.
class UpdateRecordAttribute : public AStructAttribute {
public:
    Attribute<int32_t> time; // seconds since 2000-01-01 UTC
    GPSFixAttribute gpsFix;
    Attribute<int64_t> odometer; // metres
    Attribute<TripMode> tripMode;
    ETAInfoAttribute etaInfo;
    Attribute<bool> stationary;
    Attribute<bool> docked;
    Attribute<bool> powerOn;
    GPSFixAttribute lastDockedGpsFix;
    Attribute<bool> privacyMode;

protected:
    void visitMembers(FieldVisitor& visit) override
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
};

class StatusAttribute : public AStructAttribute {
public:
    Attribute<uint32_t> statusId;
    Attribute<std::string> text;

protected:
    void visitMembers(FieldVisitor& visit) override
    {
        visit(1, statusId, Required);
        visit(2, text, Required);
    }
};

} // namespace kavrin
