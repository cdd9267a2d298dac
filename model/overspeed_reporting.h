#pragma once

#include "model/gps_fix.h"
#include "model/model_reporting.h"
#include "model/point_of_interest.h"

#include <cstdint>

namespace application {
namespace detail {

// An episode lasts while the overspeed detector says speeding with the device
// docked, powered and the model running; it is reported with its highest
// speed and the limit in force when it began, when it lasted long enough.
// Unknown inputs neither start nor end an episode.
class OverspeedReporting : public AModelReporting<OverspeedReporting> {
public:
    explicit OverspeedReporting(Model* model) : AModelReporting(model) {}

    bool active = false; // an episode is under way
    POI start;
    POI end;
    uint16_t speedLimit = 0; // the detector's limit when the episode began
    bool enabled = false;
    uint32_t minimumDuration = 60; // seconds
    uint16_t maxSpeed = 0;         // of the episode under way

    // After a change of speeding, docking or power, and whenever the model is
    // set running or not.
    void update();
    // Every fix the model receives.
    void onGPSFix(const GPSFix& fix);

    // Archive form: enabled (1 byte), minimumDuration (4), maxSpeed (2). An
    // episode does not outlive the daemon.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace detail
} // namespace application
