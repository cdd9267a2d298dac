#include "model/power_reporting.h"

#include "model/model.h"
#include "runtime/archive.h"
#include "runtime/clock.h"

namespace application {
namespace detail {

namespace {

// The state to report for the reported one and the inputs; the reported
// state itself when nothing is to be reported.
ThreeState candidateState(ThreeState reported, ThreeState power, bool running)
{
    const bool on = power == ThreeState::Yes && running;
    switch (reported) {
    case ThreeState::No:
        return on ? ThreeState::Yes : reported;
    case ThreeState::Yes:
        return power == ThreeState::No || !running ? ThreeState::No : reported;
    default:
        // Not reported yet, or a stored value that is no state.
        if (power == ThreeState::Unknown)
            return reported;
        return on ? ThreeState::Yes : ThreeState::No;
    }
}

} // namespace

void PowerReporting::update()
{
    const Model& model = *model_;
    const ThreeState next = candidateState(state, model.powerState, model.running);
    if (next == state)
        return;
    const uint32_t now = io::nowSeconds();
    state = next;
    if (enabled) {
        const int32_t lasted =
            lastChange == notDetermined ? notDetermined : static_cast<int32_t>(now - static_cast<uint32_t>(lastChange));
        model.notifyPowerReport(next == ThreeState::Yes, lasted);
    }
    lastChange = static_cast<int32_t>(now);
}

void PowerReporting::save(szn::AOutputArchive& archive) const
{
    archive.writeInt32(static_cast<int32_t>(state));
    archive.writeBool(enabled);
    archive.writeInt32(lastChange);
}

void PowerReporting::load(szn::AInputArchive& archive)
{
    // Kept as stored: a value that is no state counts as not reported yet.
    state = static_cast<ThreeState>(archive.readInt32());
    enabled = archive.readBool();
    lastChange = archive.readInt32();
}

} // namespace detail
} // namespace application
