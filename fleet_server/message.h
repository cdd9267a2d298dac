#pragma once
// The root of one application message: a 16-bit id followed by children under
// one-byte keys, read until the end of the payload.

#include "fleet_server/container_node.h"

namespace kavrin {

class Message : public AKeyedContainerNode {
public:
    explicit Message(uint16_t messageId = 0) : messageId_(messageId) {}

    uint16_t messageId() const { return messageId_; }
    void setMessageId(uint16_t messageId) { messageId_ = messageId; }
    void clear() { clearChildren(); }

    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    void serialize(Buffer& buffer) const override;

    // Parses a whole payload into this message. Every failure leaves as
    // ParseException with the original text; a payload that is not consumed
    // exactly is "message has invalid length". Children read before a failure
    // stay, and the caller discards the message.
    void fromBuffer(const Buffer& buffer);
    // Replaces the buffer's contents by this message's encoding; after a
    // failure the buffer is empty and the exception passes on.
    void toBuffer(Buffer& buffer) const;

private:
    uint16_t messageId_;
};

} // namespace kavrin
