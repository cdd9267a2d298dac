#pragma once
// The protocol data units of the fleet-server link. A frame carries one unit:
// a type byte (bit 7: options follow; bits 0 to 3: the kind), an optional
// options field of type-length-value triples behind its 16-bit big-endian
// length, and for data units the encoded application message.

#include "runtime/buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace kavrin {
namespace detail {

class LoginPDU;
class DataPDU;
class DataAckPDU;
class AckPDU;
class KeepAlivePDU;

class IPDUHandler {
public:
    virtual ~IPDUHandler() = default;
    virtual void onLoginPDU(const LoginPDU& pdu) = 0;
    virtual void onDataPDU(const DataPDU& pdu) = 0;
    virtual void onDataAckPDU(const DataAckPDU& pdu) = 0;
    virtual void onAckPDU(const AckPDU& pdu) = 0;
    virtual void onKeepAlivePDU(const KeepAlivePDU& pdu) = 0;
};

class APDU {
public:
    virtual ~APDU() = default;
    // 1 to 5.
    virtual uint8_t type() const = 0;
    virtual bool hasOptions() const = 0;
    virtual void writeOptions(Buffer& buffer) const;
    virtual void writePayload(Buffer& buffer) const;
    // Unknown options are ignored, so that a newer peer can add some.
    virtual void onOption(uint8_t type, const uint8_t* value, uint8_t length);
    virtual void onPayload(const uint8_t* data, uint32_t length);
    virtual void accept(IPDUHandler& handler) const = 0;

    // Appends the unit without its frame length.
    void serialize(Buffer& buffer) const;

    // Reads one frame's payload. ParseException "invalid PDU" for anything
    // that runs past the frame, "unknwon PDU" for an unknown kind, "pdu has
    // invalid options field" when the options do not end where their length
    // says, "option has invalid size" for a fixed-size option of another size.
    static boost::shared_ptr<APDU> parse(const Buffer& frame);

protected:
    static void writeOption(Buffer& buffer, uint8_t type, const void* value, uint8_t length);
    static void writeOption16(Buffer& buffer, uint8_t type, uint16_t value);
    static void checkOptionSize(uint8_t actual, uint8_t expected);
    static uint16_t readOption16(const uint8_t* value, uint8_t length);
};

class LoginPDU : public APDU {
public:
    static constexpr uint8_t typeNumber = 1;
    // What the daemon announces as its own keep-alive interval.
    static constexpr uint16_t ownKeepAliveSeconds = 960;

    uint8_t type() const override { return typeNumber; }
    bool hasOptions() const override { return true; }
    void writeOptions(Buffer& buffer) const override;
    void onOption(uint8_t type, const uint8_t* value, uint8_t length) override;
    void accept(IPDUHandler& handler) const override { handler.onLoginPDU(*this); }

    uint16_t option7Value() const { return option7Value_; }
    const std::string& identity() const { return identity_; }
    // At most 255 bytes: the option's length is one byte.
    void setIdentity(const std::string& identity) { identity_ = identity; }
    uint16_t option2Value() const { return option2Value_; }
    uint16_t keepAliveSeconds() const { return keepAliveSeconds_; }
    void setKeepAliveSeconds(uint16_t seconds) { keepAliveSeconds_ = seconds; }

private:
    uint16_t option7Value_ = 0x0200;
    std::string identity_;
    uint16_t option2Value_ = 0xFFFF;
    uint16_t keepAliveSeconds_ = 3600;
};

class AbstractDataPDU : public APDU {
public:
    bool hasOptions() const override { return option5Value_ != 0; }
    void writeOptions(Buffer& buffer) const override;
    void writePayload(Buffer& buffer) const override;
    void onOption(uint8_t type, const uint8_t* value, uint8_t length) override;
    void onPayload(const uint8_t* data, uint32_t length) override;

    uint8_t option5Value() const { return option5Value_; }
    const Buffer& payload() const { return payload_; }
    Buffer& payload() { return payload_; }

protected:
    AbstractDataPDU() = default;

private:
    uint8_t option5Value_ = 0;
    Buffer payload_{512, 200};
};

// Delivered without acknowledgement.
class DataPDU : public AbstractDataPDU {
public:
    static constexpr uint8_t typeNumber = 2;
    uint8_t type() const override { return typeNumber; }
    void accept(IPDUHandler& handler) const override { handler.onDataPDU(*this); }
};

// The receiver owes an acknowledgement for it.
class DataAckPDU : public AbstractDataPDU {
public:
    static constexpr uint8_t typeNumber = 3;
    uint8_t type() const override { return typeNumber; }
    void accept(IPDUHandler& handler) const override { handler.onDataAckPDU(*this); }
};

// Acknowledges the oldest `count` unacknowledged data units.
class AckPDU : public APDU {
public:
    static constexpr uint8_t typeNumber = 4;

    uint8_t type() const override { return typeNumber; }
    bool hasOptions() const override { return count_ != 1; }
    void writeOptions(Buffer& buffer) const override;
    void onOption(uint8_t type, const uint8_t* value, uint8_t length) override;
    void accept(IPDUHandler& handler) const override { handler.onAckPDU(*this); }

    uint8_t count() const { return count_; }
    void setCount(uint8_t count) { count_ = count; }

private:
    uint8_t count_ = 1;
};

class KeepAlivePDU : public APDU {
public:
    static constexpr uint8_t typeNumber = 5;
    uint8_t type() const override { return typeNumber; }
    bool hasOptions() const override { return false; }
    void accept(IPDUHandler& handler) const override { handler.onKeepAlivePDU(*this); }
};

} // namespace detail
} // namespace kavrin
