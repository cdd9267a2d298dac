/*
 * Wraps rand_r around a 32-bit state held by each object, seeded from the clock or from a given
 * value; next(n) scales a draw onto 0 to n.
 */
#include "runtime/random.h"

#include <cmath>
#include <cstdlib>
#include <sys/time.h>

namespace io {

static_assert(sizeof(unsigned int) == sizeof(uint32_t), "rand_r keeps a 32-bit state");

namespace {

uint32_t wallClockMicroseconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<uint32_t>(now.tv_usec);
}

} // namespace

Random::Random() : seed_(wallClockMicroseconds()) {}

Random::Random(uint32_t seed) : seed_(seed) {}

int Random::next()
{
    return rand_r(&seed_);
}

int Random::next(int n)
{
    const double r = next();
    // For example, a draw of 1073741824 with n 100 gives 50.0000000233, which rounds to 50.
    return static_cast<int>(std::round(r / 2147483647.0 * n));
}

} // namespace io
