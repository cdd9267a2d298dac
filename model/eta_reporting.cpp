/*
 * Decides when ETA tracking of the started order begins and ends. onNavigationState first records
 * the navigation. Then, if enabled, it drops the armed order once the navigation, the started
 * order or its destination no longer match. It arms the started order when that order leads to the
 * navigation's destination with a nonzero eta and distance. Each change goes to the model's
 * handler through notifyETAStateChanged, and query repeats the match check on each call.
 */
#include "model/eta_reporting.h"

#include "model/model.h"
#include "runtime/archive.h"

namespace application {
namespace detail {

namespace {
// 250 m, squared.
constexpr double nearSquareMetres = 62500.0;
}

bool ETAReporting::leadsToDestination(const Order& order) const
{
    // Squared distances spare a square root. For example, 249.9 m squares to about 62450, which is
    // below 62500, so the order leads there.
    return !order.destination.isNull() && order.destination.squaredDistance(destination) < nearSquareMetres;
}

void ETAReporting::onNavigationState(bool valid, const Position& newDestination, uint32_t newEta,
                                     uint64_t newDistance)
{
    navigationValid = valid;
    if (valid) {
        destination = newDestination;
        eta = newEta;
        distance = newDistance;
    }
    if (!enabled)
        return;

    const Model& model = *model_;
    const Order* started = model.orders.findStarted();
    if (armedOrderId != 0) {
        const bool stays = navigationValid && started != nullptr && started->id == armedOrderId &&
                           leadsToDestination(*started);
        if (!stays) {
            // armedOrderId is cleared before the handler runs, so the arming check below can take
            // up a new order in the same call.
            const uint32_t ended = armedOrderId;
            armedOrderId = 0;
            // A deleted order has nothing left to be told about.
            if (model.orders.find(ended) != model.orders.end()) {
                model.notifyETAStateChanged(false, ended);
                // The handler may have changed the orders meanwhile.
                started = model.orders.findStarted();
            }
        }
    }
    // This also runs right after a disarm, letting another started order take over within one
    // event. A zero eta or distance never arms.
    if (armedOrderId == 0 && navigationValid && eta != 0 && distance != 0 && started != nullptr &&
        leadsToDestination(*started)) {
        armedOrderId = started->id;
        model.notifyETAStateChanged(true, armedOrderId);
    }
}

bool ETAReporting::query(uint64_t& distanceOut, uint32_t& etaOut, uint32_t& orderIdOut) const
{
    if (!enabled)
        return false;
    const Order* started = model_->orders.findStarted();
    // The armed id alone does not suffice: the started order or its destination may have changed
    // since the last navigation event.
    if (started == nullptr || started->id != armedOrderId || !leadsToDestination(*started))
        return false;
    distanceOut = distance;
    etaOut = eta;
    orderIdOut = armedOrderId;
    return true;
}

void ETAReporting::save(szn::AOutputArchive& archive) const
{
    archive.writeBool(enabled);
    archive.writeUInt32(armedOrderId);
}

void ETAReporting::load(szn::AInputArchive& archive)
{
    enabled = archive.readBool();
    armedOrderId = archive.readUInt32();
}

} // namespace detail
} // namespace application
