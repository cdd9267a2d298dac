/*
 * Tests FrameReader through a Recorder that stores each payload as hex and throws on the one-byte
 * payload EE. The tests cover chunk cuts at any byte, a failing handler, reset, a 65535-byte
 * frame, and frames fed with no handler set.
 */
#include "fleet_server/link/frame_reader.h"

#include "fleet_server/link/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavrin {
namespace detail {
namespace {

using test::bytes;
using test::hex;

class Recorder : public IFrameHandler {
public:
    void onFrame(const Buffer& payload) override
    {
        frames.push_back(hex(payload));
        // The throw comes after recording, so a test can see that the failing frame was still
        // delivered.
        if (payload.length() == 1 && payload.data()[0] == 0xEE)
            throw std::runtime_error("bad frame");
    }
    std::vector<std::string> frames;
};

// Three frames, one of length 0, cut into chunks at the given positions.
std::vector<std::string> readInChunks(const std::vector<uint32_t>& cuts)
{
    // Holds the frames "00 01 05" (length 1), "00 00" (length 0) and "00 03 84 00 00" (length 3).
    const Buffer stream = bytes("00 01 05 00 00 00 03 84 00 00");
    Recorder recorder;
    FrameReader reader;
    reader.setHandler(&recorder);
    uint32_t start = 0;
    std::vector<uint32_t> ends = cuts;
    ends.push_back(stream.length());
    for (uint32_t end : ends) {
        Buffer chunk(0, 200);
        // The cuts must not decrease. A repeated cut gives an empty chunk, which feed reads
        // nothing from.
        chunk.append(stream.data() + start, end - start);
        reader.feed(chunk);
        start = end;
    }
    return recorder.frames;
}

TEST(FrameReader, DeliversTheSameFramesHoweverTheStreamIsCut)
{
    const std::vector<std::string> expected = {"05", "", "84 00 00"};
    const std::vector<std::vector<uint32_t>> cuttings = {
        {},                            // all at once
        {1, 2, 3, 4, 5, 6, 7, 8, 9},   // one byte at a time
        {1},                           // between the length bytes
        {2},                           // right after them
        {5},                           // a frame of length 0 ending a chunk
        {3, 3, 3},                     // empty chunks
    };
    for (const auto& cuts : cuttings)
        EXPECT_EQ(readInChunks(cuts), expected) << ::testing::PrintToString(cuts);
}

TEST(FrameReader, KeepsReadingAfterAHandlerFailure)
{
    Recorder recorder;
    FrameReader reader;
    reader.setHandler(&recorder);
    reader.feed(bytes("00 01 EE 00 01 05"));
    EXPECT_EQ(recorder.frames, (std::vector<std::string>{"EE", "05"}));
}

TEST(FrameReader, ResetForgetsAPartlyReceivedFrame)
{
    Recorder recorder;
    FrameReader reader;
    reader.setHandler(&recorder);
    reader.feed(bytes("00 05 01 02"));
    reader.reset();
    reader.feed(bytes("00 01 05"));
    EXPECT_EQ(recorder.frames, (std::vector<std::string>{"05"}));
}

TEST(FrameReader, CollectsLargeFramesAndCanRunWithoutHandler)
{
    FrameReader reader;
    // This frame completes with no handler set and is dropped, which leaves the reader at a frame
    // boundary for the next feed.
    reader.feed(bytes("00 01 05"));

    Recorder recorder;
    reader.setHandler(&recorder);
    Buffer frame(0, 200);
    const uint8_t length[2] = {0xFF, 0xFF};
    frame.append(length, 2);
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        frame.append(&byte, 1);
    }
    reader.feed(frame);
    ASSERT_EQ(recorder.frames.size(), 1u);
    // Each of the 0xFFFF bytes prints as two hex digits, with a space between bytes, giving 3 ×
    // 65535 − 1 characters.
    EXPECT_EQ(recorder.frames[0].size(), 0xFFFFu * 3 - 1);
    // The payload bytes count up from 0, so the first eleven characters are these four bytes.
    EXPECT_EQ(recorder.frames[0].substr(0, 11), "00 01 02 03");
}

} // namespace
} // namespace detail
} // namespace kavrin
