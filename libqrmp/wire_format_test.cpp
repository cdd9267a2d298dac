/*
 * Drives the library's decoder with hand-built records sent through a raw sequenced-packet socket
 * to a library server. The fixture pairs the raw socket with the server's accepted connection.
 * receiveRecord sends one record and returns what QRMPConnectionReceiveBlocking makes of it. Each
 * test ends with a good record, to show that refused records leave the link working.
 */
#include "libqrmp/qrmp.h"
#include "libqrmp/test_helpers.h"
#include "testing/local_peers/peer_message.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace qrmp_test;
using Bytes = std::vector<uint8_t>;

namespace {

// Records written by hand, as a foreign or broken peer could send them.
Bytes header(uint16_t count, uint8_t version = 1)
{
    // The count goes low byte first, so header(0x0102) ends in 0x02, 0x01.
    return {'Q', 'M', version, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
}

Bytes& field(Bytes& record, uint8_t type, const std::string& name, const Bytes& value)
{
    record.push_back(type);
    // Only one byte of name length is written, as the format has one byte for it.
    record.push_back(static_cast<uint8_t>(name.size()));
    record.insert(record.end(), name.begin(), name.end());
    record.insert(record.end(), value.begin(), value.end());
    return record;
}

Bytes text(const std::string& value, uint32_t length)
{
    // The length prefix is given apart from the bytes, so a test can claim more text than follows,
    // as the 0xffffffff case does.
    Bytes bytes(4 + value.size());
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(length >> (8 * i));
    std::copy(value.begin(), value.end(), bytes.begin() + 4);
    return bytes;
}

Bytes text(const std::string& value)
{
    return text(value, static_cast<uint32_t>(value.size()));
}

// A raw socket connected to a library server; the library reads what it sends.
class WireFormat : public LibraryTest {
protected:
    void SetUp() override
    {
        server = listeningServer("nav");
        // SOCK_SEQPACKET keeps message boundaries, so each send reaches the library as exactly one
        // record.
        raw = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = runtimeDir.path() + "/nav.sock";
        // Copying at most sizeof sun_path - 1 bytes leaves the last byte as the zero of the
        // value-initialised address, so the path stays terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QRMPConnection* connection = nullptr;
        check(QRMPServerAccept(server.get(), &connection), "QRMPServerAccept");
        accepted.reset(connection);
    }
    void TearDown() override { ::close(raw); }

    // What the library makes of one record.
    int receiveRecord(const Bytes& record, local_peers::PeerMessage* decoded = nullptr)
    {
        EXPECT_EQ(::send(raw, record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
        QRMPMessage* message = nullptr;
        int result = QRMPConnectionReceiveBlocking(accepted.get(), &message);
        // Takes ownership even when receiving failed and message is still null.
        MessageHandle owned(message);
        if (result == 0 && decoded != nullptr)
            *decoded = local_peers::PeerMessage::fromLibrary(*message);
        return result;
    }

    ServerHandle server;
    ConnectionHandle accepted;
    int raw = -1;
};

Bytes wellFormed()
{
    Bytes record = header(4);
    // 0xfe, 0xff is Int16 -2 and 0x78 0x56 0x34 0x12 is Uint32 0x12345678, both little-endian, as
    // the first test expects.
    field(record, QRMP_FIELD_INT16, "Neg", {0xfe, 0xff});
    field(record, QRMP_FIELD_UINT32, "Big", {0x78, 0x56, 0x34, 0x12});
    field(record, QRMP_FIELD_BOOL, "On", {1});
    field(record, QRMP_FIELD_STR, "Text", text("hi"));
    return record;
}

// A record of exactly the largest size a message may have.
Bytes largestRecord()
{
    Bytes record = header(1);
    // The overhead is the 5 header bytes, 2 field-header bytes, the 1-byte name and the 4-byte
    // text length, 12 in all; the text fills the rest up to exactly QRMP_MAX_MESSAGE_SIZE.
    const std::size_t overhead = record.size() + 2 + 1 + 4;
    field(record, QRMP_FIELD_STR, "T", text(std::string(QRMP_MAX_MESSAGE_SIZE - overhead, 'x')));
    EXPECT_EQ(record.size(), static_cast<std::size_t>(QRMP_MAX_MESSAGE_SIZE));
    return record;
}

} // namespace

TEST_F(WireFormat, AWellFormedRecordIsReadFieldByField)
{
    local_peers::PeerMessage decoded;
    ASSERT_EQ(receiveRecord(wellFormed(), &decoded), 0);
    local_peers::PeerMessage expected;
    expected.setInt16("Neg", -2).setUint32("Big", 0x12345678).setBool("On", true).setStr("Text", "hi");
    EXPECT_EQ(decoded, expected) << decoded.toText();
    // The largest allowed record still decodes; the same record plus one byte is refused among the
    // malformed cases.
    EXPECT_EQ(receiveRecord(largestRecord()), 0);
}

TEST_F(WireFormat, EveryCutOfARecordIsRefusedAsCorrupt)
{
    const Bytes record = wellFormed();
    // A record of no bytes cannot be told from the end of the link: start at 1.
    for (std::size_t length = 1; length < record.size(); ++length)
        EXPECT_EQ(receiveRecord(Bytes(record.begin(), record.begin() + length)), QRMP_E_MESSAGE_CORRUPT) << length;
    EXPECT_EQ(receiveRecord(record), 0) << "the link survives every refused record";
}

TEST_F(WireFormat, MalformedRecordsAreRefusedAndTheLinkSurvives)
{
    struct Case {
        const char* what;
        Bytes record;
        int expected;
    };
    const auto one = [](uint8_t type, const std::string& name, const Bytes& value) {
        Bytes record = header(1);
        return field(record, type, name, value);
    };
    Bytes duplicate = header(2);
    field(duplicate, QRMP_FIELD_INT8, "A", {1});
    field(duplicate, QRMP_FIELD_INT8, "A", {2});
    Bytes trailing = wellFormed();
    trailing.push_back(0);
    // Each field is valid and has its own name, so only the count in the header can cause the
    // refusal.
    Bytes tooMany = header(QRMP_MAX_FIELDS + 1);
    for (int i = 0; i <= QRMP_MAX_FIELDS; ++i)
        field(tooMany, QRMP_FIELD_INT8, "F" + std::to_string(i), {0});
    // One byte beyond the largest record; cut back to that size it would read well.
    Bytes oversized = largestRecord();
    oversized.push_back(0);

    // Only a different format version gets its own error; every other malformed record gives
    // QRMP_E_MESSAGE_CORRUPT.
    const Case cases[] = {
        {"wrong mark", {'X', 'M', 1, 0, 0}, QRMP_E_MESSAGE_CORRUPT},
        {"other format version", header(0, 2), QRMP_E_PROTOCOL_VERSION},
        {"fewer fields than counted", [] { Bytes r = header(2); return field(r, QRMP_FIELD_INT8, "A", {1}); }(),
         QRMP_E_MESSAGE_CORRUPT},
        {"bytes after the last field", trailing, QRMP_E_MESSAGE_CORRUPT},
        {"type 0", one(0, "A", {1}), QRMP_E_MESSAGE_CORRUPT},
        {"type beyond Str", one(QRMP_FIELD_STR + 1, "A", {1}), QRMP_E_MESSAGE_CORRUPT},
        {"empty name", one(QRMP_FIELD_INT8, "", {1}), QRMP_E_MESSAGE_CORRUPT},
        {"zero byte in name", one(QRMP_FIELD_INT8, std::string("A\0B", 3), {1}), QRMP_E_MESSAGE_CORRUPT},
        {"text longer than the record", one(QRMP_FIELD_STR, "T", text("ab", 0xffffffffu)), QRMP_E_MESSAGE_CORRUPT},
        {"zero byte in text", one(QRMP_FIELD_STR, "T", text(std::string("a\0b", 3))), QRMP_E_MESSAGE_CORRUPT},
        {"Bool other than 0 or 1", one(QRMP_FIELD_BOOL, "B", {2}), QRMP_E_MESSAGE_CORRUPT},
        {"a name twice", duplicate, QRMP_E_MESSAGE_CORRUPT},
        {"more fields than allowed", tooMany, QRMP_E_MESSAGE_CORRUPT},
        {"larger than a message may be", oversized, QRMP_E_MESSAGE_CORRUPT},
    };
    // All cases go over the same accepted connection, so a refused record must neither close it
    // nor upset the next read.
    for (const Case& c : cases)
        EXPECT_EQ(receiveRecord(c.record), c.expected) << c.what;
    EXPECT_EQ(receiveRecord(wellFormed()), 0) << "the link survives every refused record";
}
