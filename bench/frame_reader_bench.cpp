// The frame reader cutting a stream of mixed frames, fed in chunks of 1, 100
// and 2048 bytes as the socket may hand them over, against copying the same
// chunks.

#include "bench/copy_baseline.h"
#include "bench/figures.h"
#include "bench/fleet_payloads.h"
#include "fleet_server/link/frame_reader.h"
#include "fleet_server/link/pdu.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

namespace {

using namespace kavrin::detail;

constexpr uint32_t streamRounds = 64;

void appendFrame(Buffer& stream, const APDU& unit)
{
    Buffer body(0, 200);
    unit.serialize(body);
    const uint8_t length[2] = {static_cast<uint8_t>(body.length() >> 8), static_cast<uint8_t>(body.length())};
    stream.append(length, 2);
    stream.append(body.data(), body.length());
}

template <class DataUnit>
void appendData(Buffer& stream, const Buffer& message)
{
    DataUnit unit;
    unit.payload() = message;
    appendFrame(stream, unit);
}

struct Stream {
    Buffer bytes{0, 200};
    int64_t frames = 0;
};

// What a connected link receives: acknowledged orders and status lists,
// acknowledgements of what the device sent, plain data and keep-alives.
Stream mixedStream()
{
    const Buffer order = orderPayload();
    const Buffer statuses = statusListPayload();
    const Buffer trip = tripReportPayload();
    AckPDU acknowledgement;
    acknowledgement.setCount(3);
    Stream stream;
    for (uint32_t round = 0; round < streamRounds; ++round) {
        appendData<DataAckPDU>(stream.bytes, order);
        appendFrame(stream.bytes, acknowledgement);
        appendData<DataAckPDU>(stream.bytes, statuses);
        appendFrame(stream.bytes, KeepAlivePDU());
        appendData<DataPDU>(stream.bytes, trip);
        stream.frames += 5;
    }
    return stream;
}

std::vector<Buffer> chunksOf(const Buffer& stream, uint32_t size)
{
    std::vector<Buffer> chunks;
    for (uint32_t at = 0; at < stream.length(); at += size) {
        const uint32_t length = std::min(size, stream.length() - at);
        chunks.emplace_back(length, 200);
        chunks.back().append(stream.data() + at, length);
    }
    return chunks;
}

class CountingHandler : public IFrameHandler {
public:
    void onFrame(const Buffer& payload) override
    {
        ++frames;
        benchmark::DoNotOptimize(payload.data());
    }
    int64_t frames = 0;
};

Measure readFrames(const std::vector<Buffer>& chunks, const Stream& stream)
{
    const int64_t expected = stream.frames;
    return [chunks, expected](benchmark::State& state) {
        FrameReader reader;
        CountingHandler handler;
        reader.setHandler(&handler);
        int64_t bytes = 0;
        for (const Buffer& chunk : chunks)
            bytes += chunk.length();
        for (auto _ : state) {
            for (const Buffer& chunk : chunks)
                reader.feed(chunk);
        }
        if (handler.frames != expected * static_cast<int64_t>(state.iterations()))
            state.SkipWithError("the reader did not cut every frame");
        state.SetBytesProcessed(state.iterations() * bytes);
    };
}

// Beside a copy of a small chunk, a call's fixed cost weighs as much as the
// copy; every frame is copied once into the reader's buffer and handed on.
const char* reasonFor(uint32_t chunkSize)
{
    if (chunkSize == 1)
        return "a call per byte";
    if (chunkSize < 1024)
        return "fixed cost per chunk and frame beside small copies";
    return "copies each frame once + a call per frame";
}

} // namespace

void addFrameReaderFigures()
{
    const Stream stream = mixedStream();
    for (const uint32_t size : {1u, 100u, 2048u}) {
        const std::vector<Buffer> chunks = chunksOf(stream.bytes, size);
        const std::string name = "frame reader, chunks of " + std::to_string(size) + " B";
        addFigure(name, readFrames(chunks, stream), "memcpy of the same chunks",
                  [chunks](benchmark::State& state) { copyChunks(state, chunks, 0); },
                  reasonFor(size));
    }
}

} // namespace bench
