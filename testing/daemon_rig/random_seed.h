#pragma once
// The seed of a randomised test: the one the environment variable names, to
// repeat a failed run, else a new one. The test shows it with its failures.

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

namespace daemon_e2e {

inline uint32_t seedFromEnvironment(const char* variable)
{
    const char* given = std::getenv(variable);
    return given ? static_cast<uint32_t>(std::stoul(given)) : std::random_device()();
}

} // namespace daemon_e2e
