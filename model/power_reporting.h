#pragma once

#include "model/model_reporting.h"
#include "model/three_state.h"

#include <climits>
#include <cstdint>

namespace application {
namespace detail {

// Reports the power going on or off, with how long the previous state
// lasted. Power counts as on only while the model runs, so stopping the daemon
// turns it off.
class PowerReporting : public AModelReporting<PowerReporting> {
public:
    static constexpr int32_t notDetermined = INT_MAX;

    explicit PowerReporting(Model* model) : AModelReporting(model) {}

    ThreeState state = ThreeState::Unknown; // last reported; Yes = on
    bool enabled = false;
    int32_t lastChange = notDetermined; // Unix seconds

    // After a change of power and whenever the model is set running or not.
    void update();

    // Archive form: state (4 bytes), enabled (1), lastChange (4).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace detail
} // namespace application
