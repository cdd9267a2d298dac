// Writes the seed corpus of the protocol targets into <folder>/<target>/: the
// valid inputs of the decoders' tests, and for the local links one message of
// every class with every field its parse reads.
//
//     fuzz_write_seeds <folder>

#include "fleet_server/link/pdu.h"
#include "fleet_server/link/queue_file.h"
#include "fleet_server/message_registry.h"
#include "fuzz/field_recorder.h"
#include "fuzz/library_message_input.h"
#include "fuzz/seed_folder.h"
#include "local_messaging/modem_manager/pexal_directory.h"
#include "local_messaging/navigation_ui/jivora_directory.h"
#include "local_messaging/qrmp/message_factory.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An order with every field, destination and telephone book included.
const char* const fullOrder =
    "14 03 00 C2 07 01 C2 2A 02 40 03 4F 2D 31 03 C2 01 04 40 02 68 69 05 C2 06 06 12 01 12 01 C6 FE 00 D4 A0 "
    "02 C2 05 02 40 03 44 6F 63 07 C1 08 C4 01 00 09 22 11 01 40 04 30 36 31 32 12 01 40 01 31 02 40 03 42 6F 62";
// minimalOrder is also the single entry of the queue seed named one.
const char* const minimalOrder = "14 03 01 C2 01 02 40 00 03 C2 00 04 40 00 05 C2 00 07 C0";
// echoRequest is also wrapped as the payload of the plain data frame.
const char* const echoRequest = "14 2E 00 C2 03 01 C2 09";

// Fleet-server payloads that the message tests decode.
const char* const testPayloads[] = {
    fullOrder,
    minimalOrder,
    "14 03 00 C2 07 09 21 11 01 40 04 30 36 31 32",
    "14 04 01 C2 03 03 C1 05 C1 07 C1",
    "14 04 01 C2 03 06 00 08 00 09 00",
    "14 2A 01 C2 01 FF C2 09",
    "14 1B 01 C1",
    "14 17 01 C0",
    "14 05 01 C2 04",
    "14 1D 01 C2 04",
    "14 1E 01 C2 08",
    "14 0A 01 C2 02 02 40 01 61",
    "14 0B 01 C2 02",
    "14 0C 01 C2 02",
    "14 0D 00 C2 01 03 C1",
    echoRequest,
    "14 2e 1a 00 1b c1 1c 40 02 68 69 ff 80 03 0a ff 00",
    "14 2F 01 C2 09 02 40 02 68 69",
    "14 08 00 C2 01 01 22 80 02 14 06 80 01 FF",
    "14 08 01 20",
    "14 06 01 C1 07 40 00",
    "14 16 00 C2 09 01 C1",
    "14 21 FF C2 01 01 C1 02 00 04 C0 06 40 00 07 C1",
    "14 27 FF C2 01 01 00 02 00 03 00 04 00 05 00",
    "14 28 FF C2 01 01 C1 02 C4 01 2C 03 C8 00 00 00 01 00 00 00 00",
    "14 25 FF C2 01 01 C1 02 C6 00 01 11 70 03 C3 01",
    "14 24 FF C2 01 01 C2 3C 02 00",
    "14 30 FF C2 01 01 C1",
    "14 26 FF C2 01 01 00",
    "14 22 FF C2 01 01 22 40 03 61 3A 31 40 00 02 C1 03 00",
    "14 19 FF C2 01 01 22 12 01 C2 05 02 40 01 61 12 01 C2 06 02 40 00",
    "14 29 FF C2 01 01 20",
    "14 29 FF C2 01 01 00",
};

// Frames that the link tests cut and parse, without their payloads.
const char* const testFrames[] = {
    "00 01 05",
    "00 00",
    "00 03 84 00 00",
    "00 06 84 00 03 06 01 03",
    "00 01 15",
};

// Reads whitespace-separated hex tokens in either case until the first token that is not hex. Each
// value keeps only its low byte, so 1FF would give FF.
Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    std::istringstream in(hex);
    unsigned value;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

// a is taken by value, so the result is a's copy with b appended; this is used to grow frames and
// the stream.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes bytesOf(const Buffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

// As the daemon encodes its messages: grown from empty.
Buffer bufferOf(const Bytes& bytes)
{
    Buffer buffer(0, 200);
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// The unit behind its 16-bit big-endian length.
Bytes frameOf(const Bytes& unit)
{
    // The length is written high byte first: a 300-byte unit gets 01 2C. Only the low 16 bits of
    // the size are kept.
    return Bytes{static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())} + unit;
}

Bytes unitOf(const kavrin::detail::APDU& pdu)
{
    // The unit is serialized into a buffer grown from empty, then copied out as bytes.
    Buffer buffer(0, 200);
    pdu.serialize(buffer);
    return bytesOf(buffer);
}

// A text message longer than the frame reader's first buffer (2048 bytes),
// which makes the fuzzer try inputs of that size.
Bytes longTextMessage()
{
    // For 3000 the tag bytes are 0x40 + (3000 >> 8) = 0x4B and 3000 & 0xFF = 0xB8, followed by
    // 3000 'a' bytes.
    const uint16_t length = 3000;
    const Bytes textTag{static_cast<uint8_t>(0x40 + (length >> 8)), static_cast<uint8_t>(length)};
    return fromHex("14 0A 01 C2 02 02") + textTag + Bytes(length, 'a');
}

// Test payloads go to test_1, test_2 and so on in array order, so reordering testPayloads renames
// the seeds.
void writeFleetPayloads(const fuzzing::SeedFolder& seeds)
{
    int number = 0;
    for (const char* payload : testPayloads)
        seeds.write("test_" + std::to_string(++number), fromHex(payload));
    seeds.write("long_text", longTextMessage());
    // Every class, with only a message reference.
    for (const auto& registered : kavrin::messageFactories()) {
        // Each registered id is written high byte first, ahead of the same three bytes, so id
        // 0x0203 gives 02 03 00 C2 01.
        const uint16_t id = registered.first;
        seeds.write("id_" + std::to_string(id), Bytes{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x00,
                                                      0xC2, 0x01});
    }
}

void writeFrames(const fuzzing::SeedFolder& seeds)
{
    // stream collects every frame of this target back to back, so one seed makes the reader cut
    // many frames in a row.
    Bytes stream;
    int number = 0;
    for (const char* frame : testFrames) {
        seeds.write("test_" + std::to_string(++number), fromHex(frame));
        stream = stream + fromHex(frame);
    }
    kavrin::detail::LoginPDU login;
    login.setIdentity("dev1");
    login.setKeepAliveSeconds(kavrin::detail::LoginPDU::ownKeepAliveSeconds);
    const Bytes order = fromHex(fullOrder);
    kavrin::detail::DataAckPDU acknowledged;
    acknowledged.payload() = bufferOf(order);
    kavrin::detail::DataPDU plain;
    plain.payload() = bufferOf(fromHex(echoRequest));
    kavrin::detail::DataAckPDU longText;
    longText.payload() = bufferOf(longTextMessage());
    kavrin::detail::AckPDU ack;
    ack.setCount(45);
    // Each unit is serialized by its own class and then framed, so these seeds follow how the
    // units are currently written.
    const Bytes frames[] = {
        frameOf(unitOf(login)),
        frameOf(unitOf(acknowledged)),
        frameOf(unitOf(plain)),
        frameOf(unitOf(longText)),
        frameOf(unitOf(ack)),
        frameOf(fromHex("83 00 03 05 01 07") + order), // option 5 before the payload
    };
    // names pairs with frames by index, and the loop counts frames, so the two arrays must keep
    // the same length.
    const char* const names[] = {"login", "acknowledged_data", "data", "long_text", "ack_45", "data_with_option"};
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; ++i) {
        seeds.write(names[i], frames[i]);
        stream = stream + frames[i];
    }
    seeds.write("stream", stream);
}

void writeQueueFiles(const fuzzing::SeedFolder& seeds)
{
    using kavrin::detail::MessageQueue;
    using kavrin::detail::QueueEntry;
    // Each entry's message is decoded from hex into a buffer built the way bufferOf builds one,
    // held by a shared pointer.
    const auto entry = [](uint32_t flag, const char* payload) {
        return QueueEntry{flag, boost::make_shared<Buffer>(bufferOf(fromHex(payload)))};
    };
    // For empty both queue arguments stay empty; for one only the second holds the entry; for
    // three the entries are spread over both.
    kavrin::detail::saveMessageQueue(seeds.file("empty"), MessageQueue(), MessageQueue(), false);
    kavrin::detail::saveMessageQueue(seeds.file("one"), MessageQueue(), MessageQueue{entry(0, minimalOrder)},
                                     false);
    kavrin::detail::saveMessageQueue(
        seeds.file("three"), MessageQueue{entry(0, "14 07 00 C2 03 02 C2 2A 03 C2 02 04 C2 02")},
        MessageQueue{entry(1, "14 02 FF 11 01 C2 07"), entry(0, "14 1A 01 C2 2A")}, false);
}

void writeLocalMessages(const fuzzing::SeedFolder& seeds, const qrmp::Directory& directory)
{
    // Every int8 id is tried, and ids without a factory are skipped.
    for (int id = -128; id < 128; ++id) {
        const qrmp::AMessageFactory* factory = directory.find(static_cast<int8_t>(id));
        if (factory == nullptr)
            continue;
        // MessageID comes first as an Int8 field carrying the id, followed by the fields that
        // fieldsReadBy gives for a freshly created instance of the class.
        std::vector<fuzzing::InputField> fields{{"MessageID", QRMP_FIELD_INT8, id, ""}};
        const std::vector<fuzzing::InputField> read = fuzzing::fieldsReadBy(*factory->create());
        fields.insert(fields.end(), read.begin(), read.end());
        // Files are named after the signed id, such as id_-3.
        seeds.write("id_" + std::to_string(id), fuzzing::inputOf(fields));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::string base = argv[1];
        // The same payload seeds go to two targets.
        writeFleetPayloads(fuzzing::SeedFolder(base, "fleet_payload"));
        writeFleetPayloads(fuzzing::SeedFolder(base, "controller_receive"));
        writeFrames(fuzzing::SeedFolder(base, "frame_reader"));
        writeQueueFiles(fuzzing::SeedFolder(base, "queue_file"));
        // Both local links use the same writer, each with its own directory.
        writeLocalMessages(fuzzing::SeedFolder(base, "ui_message"), jivora::JivoraDirectory::instance());
        writeLocalMessages(fuzzing::SeedFolder(base, "modem_message"), pexal::PexalDirectory::instance());
    } catch (const std::exception& failure) {
        // Any thrown failure, such as an unwritable folder, ends with status 1; a wrong argument
        // count ends with status 2.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
