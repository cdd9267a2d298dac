#pragma once
// The physical floor of every byte-handling figure: copying the same bytes.

#include "runtime/buffer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace bench {

// Copies the chunks one after the other, as the measured code receives them;
// one iteration counts as many messages as the measured code's iteration.
inline void copyChunks(benchmark::State& state, const std::vector<Buffer>& chunks, int64_t messagesPerIteration)
{
    uint32_t largest = 0;
    int64_t total = 0;
    for (const Buffer& chunk : chunks) {
        largest = chunk.length() > largest ? chunk.length() : largest;
        total += chunk.length();
    }
    std::vector<uint8_t> target(largest);
    for (auto _ : state) {
        for (const Buffer& chunk : chunks) {
            std::memcpy(target.data(), chunk.data(), chunk.length());
            benchmark::ClobberMemory();
        }
    }
    if (messagesPerIteration > 0)
        state.SetItemsProcessed(state.iterations() * messagesPerIteration);
    else
        state.SetBytesProcessed(state.iterations() * total);
}

} // namespace bench
