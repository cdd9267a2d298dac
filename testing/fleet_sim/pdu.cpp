/*
 * Writes and reads the PDUs of the fleet-server link and the length frames around them. parsePdu
 * takes the type from the low four bits of the first byte and walks any type-length-value options.
 * It passes each option to takeOption, which fills only the fields of that PDU type, then keeps
 * the rest as the payload for the data kinds. The server-side builders all go through buildPdu,
 * and frame adds the length prefix. FrameCutter buffers received bytes across calls until whole
 * frames can be cut.
 */
#include "testing/fleet_sim/pdu.h"

#include "runtime/exceptions.h"

#include <algorithm>

namespace fleetsim {

namespace {

constexpr uint8_t kOptionsFlag = 0x80;

// Reads two bytes big-endian; the caller must have checked that both are there.
uint16_t readU16(const uint8_t* value) { return static_cast<uint16_t>((value[0] << 8) | value[1]); }

void appendU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

void checkSize(uint8_t actual, uint8_t expected) {
    if (actual != expected) {
        throw ParseException("option has invalid size");
    }
}

// Options not listed for the PDU's type are skipped without error, and a repeated option
// overwrites the earlier value. Fixed-size values must match exactly, so a login option 3 with a
// one-byte value throws.
void takeOption(Pdu& pdu, uint8_t type, const uint8_t* value, uint8_t length) {
    switch (pdu.type) {
    case PduType::Login:
        if (type == 1) {
            // The identity takes the whole value, which may be empty.
            pdu.login.identity.assign(value, value + length);
        } else if (type == 2 || type == 3 || type == 7) {
            checkSize(length, 2);
            uint16_t& field = type == 2   ? pdu.login.option2
                              : type == 3 ? pdu.login.keepAliveSeconds
                                          : pdu.login.option7;
            field = readU16(value);
        }
        return;
    case PduType::Data:
    case PduType::DataAck:
        if (type == 5) {
            checkSize(length, 1);
            pdu.option5 = value[0];
        }
        return;
    case PduType::Ack:
        if (type == 6) {
            checkSize(length, 1);
            pdu.ackCount = value[0];
        }
        return;
    case PduType::KeepAlive:
        return;
    }
}

// Builds a PDU from its options field (empty: no options) and payload.
Bytes buildPdu(PduType type, const Bytes& options, bool withOptions, const Bytes& payload) {
    // With options, the header is the type byte, two length bytes and the options themselves.
    // Without them it is only the type byte, and any options passed in are not written.
    const size_t headerSize = withOptions ? 3 + options.size() : 1;
    Bytes out(headerSize + payload.size());
    out[0] = static_cast<uint8_t>(static_cast<uint8_t>(type) | (withOptions ? kOptionsFlag : 0));
    if (withOptions) {
        out[1] = static_cast<uint8_t>(options.size() >> 8);
        out[2] = static_cast<uint8_t>(options.size() & 0xFF);
        std::copy(options.begin(), options.end(), out.begin() + 3);
    }
    std::copy(payload.begin(), payload.end(), out.begin() + headerSize);
    return out;
}

// The value length is stored in one byte, so a value must stay within 255 bytes; loginPdu checks
// this for the identity.
void appendOption(Bytes& options, uint8_t type, const Bytes& value) {
    options.push_back(type);
    options.push_back(static_cast<uint8_t>(value.size()));
    options.insert(options.end(), value.begin(), value.end());
}

Bytes u16Value(uint16_t value) {
    Bytes bytes;
    appendU16(bytes, value);
    return bytes;
}

} // namespace

const char* pduTypeName(PduType type) {
    switch (type) {
    case PduType::Login: return "login";
    case PduType::Data: return "data";
    case PduType::DataAck: return "data-ack";
    case PduType::Ack: return "ack";
    case PduType::KeepAlive: return "keep-alive";
    }
    return "?";
}

Pdu parsePdu(const Bytes& bytes) {
    if (bytes.empty()) {
        throw ParseException("invalid PDU");
    }
    // Bits 4 to 6 are not looked at, so 0x15 parses as a keep-alive.
    const uint8_t typeNumber = bytes[0] & 0x0F;
    if (typeNumber < 1 || typeNumber > 5) {
        throw ParseException("unknwon PDU");
    }
    Pdu pdu;
    pdu.type = static_cast<PduType>(typeNumber);
    pdu.hasOptions = (bytes[0] & kOptionsFlag) != 0;
    size_t position = 1;
    if (pdu.hasOptions) {
        if (bytes.size() < 3) {
            throw ParseException("invalid PDU");
        }
        // end is where the options field claims to stop, which may lie beyond the PDU; each option
        // is checked against the real size below.
        const size_t end = 3 + size_t{readU16(bytes.data() + 1)};
        position = 3;
        while (position < end) {
            if (bytes.size() - position < 2) {
                throw ParseException("invalid PDU");
            }
            const uint8_t type = bytes[position];
            const uint8_t length = bytes[position + 1];
            // The value is checked against the whole PDU, not against end, so an option may run
            // past end; the check after the loop then rejects it. For 0x84 0x00 0x02 0x06 0x01
            // 0x03, end is 5 but the option ends at 6.
            if (bytes.size() - position - 2 < length) {
                throw ParseException("invalid PDU");
            }
            takeOption(pdu, type, bytes.data() + position + 2, length);
            position += 2 + size_t{length};
        }
        if (position != end) {
            throw ParseException("pdu has invalid options field");
        }
    }
    // Only the data kinds keep what follows the options. Trailing bytes of the other kinds are not
    // stored.
    if (pdu.type == PduType::Data || pdu.type == PduType::DataAck) {
        pdu.payload.assign(bytes.begin() + position, bytes.end());
    }
    return pdu;
}

Bytes loginPdu(const std::string& identity, std::optional<uint16_t> keepAliveSeconds) {
    if (identity.size() > 255) {
        throw SerializeException("login identity longer than 255 bytes");
    }
    Bytes options;
    // The options are written in the order 7, 1, 2, 3. Options 7 and 2 carry the same fixed values
    // that LoginFields assumes when they are absent.
    appendOption(options, 7, u16Value(0x0200));
    appendOption(options, 1, Bytes(identity.begin(), identity.end()));
    appendOption(options, 2, u16Value(0xFFFF));
    if (keepAliveSeconds) {
        appendOption(options, 3, u16Value(*keepAliveSeconds));
    }
    return buildPdu(PduType::Login, options, true, {});
}

Bytes dataPdu(const Bytes& payload, bool acknowledged) {
    return buildPdu(acknowledged ? PduType::DataAck : PduType::Data, {}, false, payload);
}

Bytes ackPdu(uint8_t count) {
    Bytes options;
    // A count of 1 is the value that an absent option 6 stands for, so it is sent as the bare type
    // byte 0x04. Any other count, 0 included, gets the option.
    if (count != 1) {
        appendOption(options, 6, Bytes{count});
    }
    return buildPdu(PduType::Ack, options, count != 1, {});
}

Bytes keepAlivePdu() { return buildPdu(PduType::KeepAlive, {}, false, {}); }

Bytes frame(const Bytes& pdu) {
    if (pdu.size() > 0xFFFF) {
        throw SerializeException("PDU does not fit a frame");
    }
    Bytes out(pdu.size() + 2);
    out[0] = static_cast<uint8_t>(pdu.size() >> 8);
    out[1] = static_cast<uint8_t>(pdu.size() & 0xFF);
    std::copy(pdu.begin(), pdu.end(), out.begin() + 2);
    return out;
}

std::vector<Bytes> FrameCutter::feed(const uint8_t* data, size_t length) {
    pending_.insert(pending_.end(), data, data + length);
    std::vector<Bytes> frames;
    size_t start = 0;
    // Loops while a whole length prefix is buffered, and stops at the first frame that is not yet
    // complete, leaving it in pending_.
    while (pending_.size() - start >= 2) {
        const size_t frameLength = readU16(pending_.data() + start);
        if (pending_.size() - start - 2 < frameLength) {
            break;
        }
        // A zero length yields an empty frame.
        frames.emplace_back(pending_.begin() + start + 2, pending_.begin() + start + 2 + frameLength);
        start += 2 + frameLength;
    }
    // The consumed frames are erased in one step after the loop, not one by one.
    pending_.erase(pending_.begin(), pending_.begin() + start);
    return frames;
}

} // namespace fleetsim
