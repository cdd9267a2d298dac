#pragma once

#include "model/model_reporting.h"
#include "model/position.h"

#include <cstdint>

namespace application {

class Order;

namespace detail {

// Tracks the estimated time of arrival for the started order while the
// navigation leads to that order's destination, and tells the owner when the
// tracking starts and ends.
class ETAReporting : public AModelReporting<ETAReporting> {
public:
    explicit ETAReporting(Model* model) : AModelReporting(model) {}

    bool enabled = false;
    uint32_t armedOrderId = 0; // the order tracked; 0 = none
    // The navigation's last state, as the UI gives it.
    bool navigationValid = false;
    Position destination;
    uint32_t eta = 0;
    uint64_t distance = 0;

    // Stores the navigation state (destination, eta and distance only when
    // valid), then starts or ends the tracking.
    void onNavigationState(bool valid, const Position& newDestination, uint32_t newEta, uint64_t newDistance);
    // While the started order is tracked and its destination is still the
    // navigation's: true with the remaining distance, the eta and the order's
    // id; otherwise false, the outputs untouched.
    bool query(uint64_t& distanceOut, uint32_t& etaOut, uint32_t& orderIdOut) const;

    // Archive form: enabled (1 byte), armedOrderId (4). The navigation state
    // comes again from the UI after a restart.
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);

private:
    // The order leads where the navigation leads: within 250 m.
    bool leadsToDestination(const Order& order) const;
};

} // namespace detail
} // namespace application
