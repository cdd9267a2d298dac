#pragma once

#include "model/odometer.h"
#include "model/point_of_interest.h"

#include <cstdint>

namespace application {

class Model;

// What the model reports to its owner. Every report is delivered
// synchronously inside the input that caused it and has an empty default, so
// an owner overrides only what it acts on. An exception thrown here never
// reaches the model's caller: the model drops it.
class IModelHandler {
public:
    virtual ~IModelHandler() = default;

    virtual void onOdometerChanged(const Model& /*model*/, const Odometer& /*odometer*/) {}
    // duration: seconds from the start of the standstill to its end.
    virtual void onStandstillReport(const Model& /*model*/, const POI& /*start*/, int32_t /*duration*/) {}
    virtual void onOverspeedReport(const Model& /*model*/, const POI& /*start*/, const POI& /*end*/,
                                   uint16_t /*maxSpeed*/, uint16_t /*speedLimit*/)
    {
    }
    virtual void onTripStateChanged(const Model& /*model*/, int32_t /*tripMode*/, int32_t /*tripState*/) {}
    // idleStartTime: Unix seconds, INT_MAX when not determined; previousEnd
    // may be invalid.
    virtual void onTripReport(const Model& /*model*/, const POI& /*previousEnd*/, const POI& /*start*/,
                              const POI& /*end*/, int32_t /*tripMode*/, uint16_t /*maxSpeed*/,
                              int32_t /*idleStartTime*/)
    {
    }
    // previousDuration: seconds the previous power state lasted, INT_MAX when
    // not determined.
    virtual void onPowerReport(const Model& /*model*/, bool /*on*/, int32_t /*previousDuration*/) {}
    virtual void onETAStateChanged(bool /*tracking*/, uint32_t /*orderId*/) {}
};

} // namespace application
