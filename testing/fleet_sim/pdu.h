#pragma once
// Protocol data units of the fleet-server link and the 16-bit length frames
// that carry them. A PDU is a type byte (bit 7: an options field follows),
// optionally a 16-bit options length and type-length-value options, then the
// payload of the data kinds. Multi-byte numbers are big-endian.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/fleet_sim/node.h"

namespace fleetsim {

enum class PduType : uint8_t { Login = 1, Data = 2, DataAck = 3, Ack = 4, KeepAlive = 5 };

const char* pduTypeName(PduType type);

// The login options, with the values an absent option stands for.
struct LoginFields {
    uint16_t option7 = 0x0200;
    std::string identity; // option 1
    uint16_t option2 = 0xFFFF;
    uint16_t keepAliveSeconds = 3600; // option 3
};

// One parsed PDU; only the members of its type are meaningful.
struct Pdu {
    PduType type = PduType::KeepAlive;
    bool hasOptions = false;
    LoginFields login;    // Login
    uint8_t option5 = 0;  // Data, DataAck
    Bytes payload;        // Data, DataAck: one encoded message
    uint8_t ackCount = 1; // Ack: data units acknowledged (option 6)
};

// Parses the content of one frame; malformed input throws ParseException.
Pdu parsePdu(const Bytes& pdu);

// A login as the server answers it: options 7, 1, 2 and 3; keepAliveSeconds
// nullopt leaves option 3 out, so the device falls back to its default.
Bytes loginPdu(const std::string& identity, std::optional<uint16_t> keepAliveSeconds);
Bytes dataPdu(const Bytes& payload, bool acknowledged);
// Option 6 is written only for a count other than 1.
Bytes ackPdu(uint8_t count);
Bytes keepAlivePdu();

// Prefixes the 16-bit length; a PDU over 65535 bytes throws SerializeException.
Bytes frame(const Bytes& pdu);

// Cuts a received byte stream into frame contents; frames may be split at any
// byte and several may arrive in one chunk.
class FrameCutter {
public:
    // Returns the frames completed by this chunk, in order.
    std::vector<Bytes> feed(const uint8_t* data, size_t length);
    // True while part of a frame has been received.
    bool midFrame() const { return !pending_.empty(); }

private:
    Bytes pending_;
};

} // namespace fleetsim
