#include "model/order_map.h"

#include <algorithm>

namespace application {

// Scans the entries in the map's iteration order and returns the first started one, or null.
const Order* OrderMap::findStarted() const
{
    const auto started =
        std::find_if(begin(), end(), [](const auto& entry) { return entry.second.isStarted(); });
    return started == end() ? nullptr : &started->second;
}

} // namespace application
