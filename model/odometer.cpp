/*
 * Computes and stores the odometer reading, with sums that wrap in two's complement.
 */
#include "model/odometer.h"

#include "runtime/archive.h"

namespace application {

int64_t wrappingAdd(int64_t a, int64_t b)
{
    // Unsigned addition wraps modulo 2^64, where signed overflow would be undefined.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t wrappingSubtract(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t Odometer::metres() const
{
    return wrappingAdd(distance, offset) / 1000;
}

void Odometer::save(szn::AOutputArchive& archive) const
{
    archive.writeInt64(distance);
    archive.writeInt64(offset);
}

void Odometer::load(szn::AInputArchive& archive)
{
    distance = archive.readInt64();
    offset = archive.readInt64();
}

} // namespace application
