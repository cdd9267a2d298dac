/*
 * Moves the working-time record between not working, working and paused, stamping the times each
 * move implies from one clock reading. Resets the whole record for a new driver, and archives the
 * seven fields in a fixed order that load mirrors.
 */
#include "model/time_keeping.h"

#include "runtime/archive.h"
#include "runtime/clock.h"

namespace application {

bool TimeKeeping::changeState(uint32_t next)
{
    // One reading of the clock, so that the fields set together agree.
    const uint32_t now = io::nowSeconds();
    if (state == Working && next == NotWorking) {
        endOfWork = now;
    } else if (state == Working && next == Paused) {
        startOfLastPause = now;
    } else if (state == Paused && next == NotWorking) {
        endOfLastPause = now;
        endOfWork = now;
    } else if (state == Paused && next == Working) {
        endOfLastPause = now;
    } else if (state != Working && state != Paused && next == Working) {
        // Reached from any state that is neither Working nor Paused, a loaded value such as 7
        // included.
        startOfWork = now;
    } else {
        // Every other move, a next value outside the three states included, returns before state
        // or lastAction change.
        return false;
    }
    state = next;
    lastAction = now;
    return true;
}

bool TimeKeeping::setDriverId(uint32_t id)
{
    if (id == driverId)
        return false;
    *this = TimeKeeping();
    // Stored after the value-initialised reset, which zeroed every time field and set the state to
    // NotWorking.
    driverId = id;
    lastAction = io::nowSeconds();
    return true;
}

void TimeKeeping::save(szn::AOutputArchive& archive) const
{
    for (uint32_t field : {state, driverId, lastAction, startOfWork, endOfWork, startOfLastPause, endOfLastPause})
        archive.writeUInt32(field);
}

void TimeKeeping::load(szn::AInputArchive& archive)
{
    for (uint32_t* field : {&state, &driverId, &lastAction, &startOfWork, &endOfWork, &startOfLastPause, &endOfLastPause})
        *field = archive.readUInt32();
}

} // namespace application
