#pragma once
// The logbook: cuts the vehicle's movement into trips, from the moment it
// drives off docked and powered until it stops, with a grace period in which
// the trip may resume; reports every finished trip that is long and far
// enough.

#include "model/gps_fix.h"
#include "model/point_of_interest.h"
#include "model/three_state.h"
#include "runtime/event_handlers.h"
#include "runtime/non_copyable.h"
#include "runtime/timer.h"

#include <climits>
#include <cstdint>

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

class Model;

namespace detail {

class TripReporting : public NonCopyable {
public:
    enum State : int32_t {
        NoTrip = 0,
        Driving = 1,
        Stopping = 2, // stopped; the trip resumes unless a stop timer expires
    };
    static constexpr int32_t notDetermined = INT_MAX;

    // Reset, with both stop timers registered with the process's event loop.
    explicit TripReporting(Model* model);
    ~TripReporting();

    // Ends a stopping trip that stays undocked or unpowered.
    io::Timer powerStopTimer;
    // Ends a stopping trip that stays standing.
    io::Timer standstillStopTimer;
    // The initial values of the fields below are those of reset().
    State state;
    int32_t tripMode;
    uint16_t maxSpeed = 0; // of the current trip; set when it starts
    POI start;
    POI end;         // where the vehicle last stopped driving
    POI previousEnd; // end of the previous finished trip
    // When the last trip was finished, or later when the device became docked
    // and powered outside a trip; Unix seconds.
    int32_t idleStartTime;
    bool enabled;
    uint32_t minimumDistance;     // metres
    uint32_t minimumDuration;     // seconds
    uint32_t powerStopDelay;      // seconds
    uint32_t standstillStopDelay; // seconds

    // The model calls these after the change; the running input on every
    // call of Model::setRunning.
    void onMovementChanged(ThreeState movement);
    void onDockingChanged(ThreeState docking);
    void onPowerChanged(ThreeState power);
    void onRunningChanged(bool running);
    void onGPSFix(const GPSFix& fix);
    // Both stop timers expire here.
    void onStopTimer();

    // Disabling forgets the previous trip's end.
    void setEnabled(bool value);
    // A trip under way is finished under the old mode; a driving one goes on
    // at once as a new trip under the new mode.
    void setTripMode(int32_t mode);
    // Driving: the start and a snapshot taken now; Stopping: start and end;
    // NoTrip: both outputs only marked invalid.
    void getCurrentTrip(POI& startOut, POI& endOut) const;
    // Stops the timers and sets NoTrip, mode 3, cleared points, the idle
    // start not determined, reports disabled, at least 500 m and 60 s, and
    // stop delays of 180 s (power) and 600 s (standstill); no notification.
    // The highest speed stays: it is set when a trip starts.
    void reset();

    // Archive form: tripMode (4 bytes), previousEnd (with the POI header on
    // first use), enabled (1), minimumDistance, minimumDuration,
    // powerStopDelay and standstillStopDelay (4 each). A trip under way does
    // not outlive the daemon.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);

private:
    // Docked and powered.
    bool isReady() const;
    // Ready, moving and running.
    bool canDrive() const;
    POI snapshotNow() const;
    uint16_t startSpeed() const;

    void setState(State next);
    void leave(State current);
    void enter(State next);
    // Stopping: each timer runs while its cause lasts, counted from the first
    // moment of the cause.
    void updateStopTimers();
    void finishTrip();
    // What a movement, docking or power change does outside a trip.
    void onReadinessInput(bool dockingOrPower);

    Model* model_;
    io::TimerEventHandler<TripReporting> powerStopHandler_;
    io::TimerEventHandler<TripReporting> standstillStopHandler_;
};

} // namespace detail
} // namespace application
