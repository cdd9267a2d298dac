/*
 * Turns link units into bytes and back. serialize writes the type byte; when hasOptions is true it
 * sets bit 7, reserves two length bytes, lets the kind append its triples through writeOption, and
 * then fills in that length before writePayload runs. parse works the other way: it builds an
 * empty unit from the low four bits of the first byte and feeds each type-length-value triple to
 * that unit's onOption. Any bytes after the options field go to onPayload. The base hooks do
 * nothing, so LoginPDU, AbstractDataPDU and AckPDU override only the parts they carry.
 */
#include "fleet_server/link/pdu.h"

#include "runtime/exceptions.h"

#include <boost/make_shared.hpp>

namespace kavrin {
namespace detail {

namespace {

// Bit 7 marks an options field. Only the low four bits select the kind, so bits 4 to 6 are never
// read.
constexpr uint8_t optionsFlag = 0x80;
constexpr uint8_t typeMask = 0x0F;

// These are the option numbers written as a triple's first byte. Each kind reads the ones it knows
// and skips the rest.
constexpr uint8_t option7 = 7;
constexpr uint8_t identityOption = 1;
constexpr uint8_t option2 = 2;
constexpr uint8_t keepAliveOption = 3;
constexpr uint8_t option5 = 5;
constexpr uint8_t countOption = 6;

// Returns an empty unit of the masked kind for parse to fill. Values 0 and 6 to 15 throw.
boost::shared_ptr<APDU> createForType(uint8_t type)
{
    switch (type) {
    case LoginPDU::typeNumber:
        return boost::make_shared<LoginPDU>();
    case DataPDU::typeNumber:
        return boost::make_shared<DataPDU>();
    case DataAckPDU::typeNumber:
        return boost::make_shared<DataAckPDU>();
    case AckPDU::typeNumber:
        return boost::make_shared<AckPDU>();
    case KeepAlivePDU::typeNumber:
        return boost::make_shared<KeepAlivePDU>();
    default:
        throw ParseException("unknwon PDU");
    }
}

// Only the low 16 bits of value are written, high byte first.
void storeBigEndian16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

[[noreturn]] void invalid()
{
    throw ParseException("invalid PDU");
}

} // namespace

// These are no-op defaults, so a kind without options, payload or interest in received triples
// needs no override.
void APDU::writeOptions(Buffer&) const {}
void APDU::writePayload(Buffer&) const {}
void APDU::onOption(uint8_t, const uint8_t*, uint8_t) {}
void APDU::onPayload(const uint8_t*, uint32_t) {}

void APDU::serialize(Buffer& buffer) const
{
    if (!hasOptions()) {
        const uint8_t typeByte = type();
        buffer.append(&typeByte, 1);
    } else {
        // The two zeros hold the options length in place, because that length is known only after
        // writeOptions has run.
        const uint8_t header[3] = {static_cast<uint8_t>(type() | optionsFlag), 0, 0};
        const uint32_t start = buffer.length();
        buffer.append(header, sizeof header);
        writeOptions(buffer);
        // The length is how far the buffer grew past this unit's header, measured from start
        // because the buffer may already hold earlier bytes. For the test login this is 19 (0x13).
        storeBigEndian16(buffer.data() + start + 1, buffer.length() - start - sizeof header);
    }
    // The payload has no length of its own; the end of the frame delimits it.
    writePayload(buffer);
}

boost::shared_ptr<APDU> APDU::parse(const Buffer& frame)
{
    const uint8_t* bytes = frame.data();
    const uint32_t size = frame.length();
    if (size == 0)
        invalid();
    // The unit exists before its options are read, so onOption can fill its fields directly.
    boost::shared_ptr<APDU> pdu = createForType(bytes[0] & typeMask);

    uint32_t payloadStart = 1;
    if (bytes[0] & optionsFlag) {
        if (size < 3)
            invalid();
        // end counts from the start of the frame. For 84 00 03 06 01 03, end is 3 + 3 = 6.
        const uint32_t end = 3 + (static_cast<uint32_t>(bytes[1]) << 8 | bytes[2]);
        uint32_t position = 3;
        while (position < end) {
            // An option header is accepted only when the frame goes on after
            // it, even for an empty value: units ending in an empty option
            // have always been refused on this link.
            if (position + 2 >= size)
                invalid();
            const uint8_t type = bytes[position];
            const uint8_t length = bytes[position + 1];
            // For that frame: position 3, type 6, length 1. Since 3 + 2 + 1 = 6 does not exceed
            // size 6, the value lies inside the frame.
            if (position + 2 + length > size)
                invalid();
            pdu->onOption(type, bytes + position + 2, length);
            position += 2 + length;
        }
        // This is reached when the last triple overruns end. With a declared length of 2 and a
        // three-byte triple, position becomes 6 while end is 5.
        if (position != end)
            throw ParseException("pdu has invalid options field");
        payloadStart = end;
    }
    // An empty remainder is not passed on, so the unit keeps its default payload.
    if (payloadStart < size)
        pdu->onPayload(bytes + payloadStart, size - payloadStart);
    return pdu;
}

void APDU::writeOption(Buffer& buffer, uint8_t type, const void* value, uint8_t length)
{
    const uint8_t header[2] = {type, length};
    buffer.append(header, sizeof header);
    // An empty value writes only its header; an empty identity becomes 01 00.
    if (length)
        buffer.append(value, length);
}

void APDU::writeOption16(Buffer& buffer, uint8_t type, uint16_t value)
{
    uint8_t bytes[2];
    storeBigEndian16(bytes, value);
    writeOption(buffer, type, bytes, sizeof bytes);
}

void APDU::checkOptionSize(uint8_t actual, uint8_t expected)
{
    if (actual != expected)
        throw ParseException("option has invalid size");
}

uint16_t APDU::readOption16(const uint8_t* value, uint8_t length)
{
    checkOptionSize(length, 2);
    return static_cast<uint16_t>(value[0] << 8 | value[1]);
}

void LoginPDU::writeOptions(Buffer& buffer) const
{
    // Login always writes all four options in this order, even when they hold their default
    // values.
    writeOption16(buffer, option7, option7Value_);
    writeOption(buffer, identityOption, identity_.data(), static_cast<uint8_t>(identity_.size()));
    writeOption16(buffer, option2, option2Value_);
    writeOption16(buffer, keepAliveOption, keepAliveSeconds_);
}

void LoginPDU::onOption(uint8_t type, const uint8_t* value, uint8_t length)
{
    switch (type) {
    case identityOption:
        // A later identity triple replaces an earlier one, and an empty value is accepted.
        identity_.assign(reinterpret_cast<const char*>(value), length);
        break;
    case option2:
        option2Value_ = readOption16(value, length);
        break;
    case keepAliveOption:
        keepAliveSeconds_ = readOption16(value, length);
        break;
    case option7:
        option7Value_ = readOption16(value, length);
        break;
    default:
        break;
    }
}

void AbstractDataPDU::writeOptions(Buffer& buffer) const
{
    // This runs only when option5Value_ is non-zero, because that is what hasOptions tests.
    writeOption(buffer, option5, &option5Value_, 1);
}

void AbstractDataPDU::writePayload(Buffer& buffer) const
{
    if (payload_.length())
        buffer.append(payload_.data(), payload_.length());
}

void AbstractDataPDU::onOption(uint8_t type, const uint8_t* value, uint8_t length)
{
    if (type != option5)
        return;
    checkOptionSize(length, 1);
    option5Value_ = value[0];
}

void AbstractDataPDU::onPayload(const uint8_t* data, uint32_t length)
{
    // Clearing first makes the payload hold exactly this frame's bytes instead of adding them to
    // earlier contents.
    payload_.clear();
    payload_.append(data, length);
}

void AckPDU::writeOptions(Buffer& buffer) const
{
    // This runs only when count is not 1. Both 0 and 255 are written as a one-byte option.
    writeOption(buffer, countOption, &count_, 1);
}

void AckPDU::onOption(uint8_t type, const uint8_t* value, uint8_t length)
{
    if (type != countOption)
        return;
    checkOptionSize(length, 1);
    // If the option repeats, the last value parsed wins.
    count_ = value[0];
}

} // namespace detail
} // namespace kavrin
