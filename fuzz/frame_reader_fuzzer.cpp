// The received byte stream of the fleet-server link: the frame reader cuts it
// into frames and every frame is parsed as a protocol data unit.
//
// The stream is fed twice, whole and one byte per chunk: a reader that keeps
// its state across chunks correctly cuts the same frames both ways. A unit
// that parses is written out and parsed again; its second writing must equal
// the first, or the reading and the writing of some field disagree.

#include "fleet_server/link/frame_reader.h"
#include "fleet_server/link/pdu.h"
#include "fuzz/fuzz_check.h"
#include "runtime/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using kavrin::detail::APDU;

Bytes serialized(const APDU& pdu)
{
    Buffer buffer(0, 200);
    pdu.serialize(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

void checkUnit(const Buffer& frame)
{
    boost::shared_ptr<APDU> pdu;
    try {
        pdu = APDU::parse(frame);
    } catch (const ParseException&) {
        return;
    }
    const Bytes first = serialized(*pdu);
    Buffer written(0, 200);
    written.append(first.data(), static_cast<uint32_t>(first.size()));
    const boost::shared_ptr<APDU> again = APDU::parse(written);
    fuzzing::require(again->type() == pdu->type(), "a written unit parses as its own kind");
    fuzzing::require(serialized(*again) == first, "a written unit reads back to the same unit");
}

class FrameCollector : public kavrin::detail::IFrameHandler {
public:
    void onFrame(const Buffer& payload) override
    {
        frames.emplace_back(payload.data(), payload.data() + payload.length());
    }
    std::vector<Bytes> frames;
};

std::vector<Bytes> framesOf(const uint8_t* data, size_t size, size_t chunkSize)
{
    FrameCollector collector;
    kavrin::detail::FrameReader reader;
    reader.setHandler(&collector);
    Buffer chunk(0, 200);
    for (size_t done = 0; done < size; done += chunkSize) {
        const size_t length = size - done < chunkSize ? size - done : chunkSize;
        chunk.clear();
        chunk.append(data + done, static_cast<uint32_t>(length));
        reader.feed(chunk);
    }
    return collector.frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<Bytes> whole = framesOf(data, size, size ? size : 1);
    fuzzing::require(framesOf(data, size, 1) == whole, "byte-wise chunks cut the same frames");
    Buffer frame(0, 200);
    for (const Bytes& payload : whole) {
        frame.clear();
        frame.append(payload.data(), static_cast<uint32_t>(payload.size()));
        checkUnit(frame);
    }
    return 0;
}
