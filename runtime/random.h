#pragma once
// A small pseudo-random generator over rand_r, used for the fleet-server
// retry delay. Not suitable for anything that must be unpredictable.

#include <cstdint>

namespace io {

class Random {
public:
    // The largest value next() can return.
    static constexpr int maxValue = 2147483647;

    // Seeded from the microseconds of the wall clock.
    Random();
    explicit Random(uint32_t seed);

    // The plain rand_r value, 0 to maxValue.
    int next();
    // A whole number from 0 to n inclusive: next() scaled to n and rounded.
    int next(int n);

private:
    unsigned int seed_;
};

} // namespace io
