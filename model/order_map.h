#pragma once

#include "model/entity_map.h"
#include "model/order.h"

#include <cstdint>

namespace application {

// The model's orders. Stored like its base, behind a header of its own.
class OrderMap : public EntityMap<Order> {
public:
    // The first started order in id order, or null.
    const Order* findStarted() const;
    bool hasStarted() const { return findStarted() != nullptr; }

    static constexpr uint8_t archiveVersion = 1;
};

} // namespace application
