#include "fleet_server/link/held_data_units.h"

namespace kavrin {
namespace detail {

void HeldDataUnits::push(bool acknowledged, const Buffer& payload)
{
    units_.emplace_back();
    Unit& unit = units_.back();
    unit.acknowledged = acknowledged;
    // Exactly as large as the payload: the bytes counted are the bytes taken.
    unit.payload.setCapacity(payload.length());
    unit.payload.append(payload.data(), payload.length());
    bytes_ += payload.length() + unitOverhead;
}

HeldDataUnits::Unit HeldDataUnits::take()
{
    Unit unit = units_.front();
    units_.pop_front();
    bytes_ -= unit.payload.length() + unitOverhead;
    return unit;
}

void HeldDataUnits::clear()
{
    units_.clear();
    bytes_ = 0;
}

} // namespace detail
} // namespace kavrin
