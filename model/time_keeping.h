#pragma once

#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

// The driver's working-time record: the state, the driver it belongs to and
// the Unix times of the last changes.
struct TimeKeeping {
    enum State : uint32_t {
        NotWorking = 0,
        Working = 1,
        Paused = 2,
    };

    uint32_t state = NotWorking;
    uint32_t driverId = 0; // 0 = none
    uint32_t lastAction = 0;
    uint32_t startOfWork = 0;
    uint32_t endOfWork = 0;
    uint32_t startOfLastPause = 0;
    uint32_t endOfLastPause = 0;

    // False, changing nothing, for the same state again, a pause without work
    // and a value that is no state.
    bool changeState(uint32_t next);
    // False for the current driver; a new driver starts the record afresh.
    bool setDriverId(uint32_t id);
    void clear() { *this = TimeKeeping(); }

    // Archive form: the seven fields in declaration order, 4 bytes each.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
