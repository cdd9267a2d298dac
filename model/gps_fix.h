#pragma once

#include "model/position.h"

#include <cstdint>

namespace application {

// One fix as the navigation UI reports it.
struct GPSFix {
    bool valid = false;     // the receiver had a fix
    uint32_t time = 0;      // Unix seconds
    Position position;
    uint16_t course = 0;    // whole degrees
    uint16_t speed = 0;     // the UI's unit, which the speed thresholds share
    uint8_t satellites = 0;
    uint16_t hdop = 0;      // the UI's unit

    void reset() { *this = GPSFix(); }

    // Archive form: valid (1 byte), time (4), position through the archive
    // (its header on first use, 8 bytes), course (2), speed (2),
    // satellites (1), hdop (2).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
