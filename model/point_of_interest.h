#pragma once

#include "model/odometer.h"
#include "model/position.h"

#include <cstdint>

namespace application {

// A snapshot of a stored fix and the odometer at that moment: the start and
// end points of the reports.
struct POI {
    bool valid = false; // the fix's valid flag
    Position position;
    uint32_t time = 0;  // Unix seconds
    Odometer odometer;

    void clear() { *this = POI(); }

    // Archive form: valid (1 byte), position, time (4), odometer; position and
    // odometer through the archive, each with its header on first use.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
