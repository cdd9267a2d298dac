#pragma once
// What a fuzz target asserts beyond the sanitizers: a property that every
// input must keep. A broken one ends the process, which libFuzzer records
// together with the input.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

} // namespace fuzzing
