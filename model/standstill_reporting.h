#pragma once

#include "model/model_reporting.h"
#include "model/point_of_interest.h"

#include <cstdint>

namespace application {
namespace detail {

// A standstill lasts while the device is out of its dock, without power or
// the vehicle stands; it is reported when it lasted long enough and the
// vehicle moved off close to where it stopped. Start and end are the model's
// last docked-and-powered fixes.
class StandstillReporting : public AModelReporting<StandstillReporting> {
public:
    explicit StandstillReporting(Model* model) : AModelReporting(model) {}

    bool active = false; // a standstill is under way
    POI start;
    bool enabled = false;
    uint32_t minimumDuration = 300;  // seconds
    uint32_t maximumDistance = 5000; // metres between start and end

    // After a change of movement, docking or power, and whenever the model is
    // set running or not.
    void update();

    // Archive form: active (1 byte), start (with the POI header on first
    // use), enabled (1), minimumDuration (4), maximumDistance (4).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace detail
} // namespace application
