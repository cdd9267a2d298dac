#pragma once

#include "model/entity.h"

#include <cstdint>
#include <string>

namespace application {

class Order;
class TextMessage;

// Tells orders from text messages without a cast.
class IInboxEntityVisitor {
public:
    virtual ~IInboxEntityVisitor() = default;
    virtual void visit(const Order& order) = 0;
    virtual void visit(const TextMessage& message) = 0;
};

// A record of the driver's inbox.
class InboxEntity : public Entity {
public:
    explicit InboxEntity(uint32_t id) : Entity(id) {}

    virtual bool isRead() const = 0;
    virtual void accept(IInboxEntityVisitor& visitor) const = 0;

    std::string text;            // as received from the server
    uint32_t sequenceNumber = 0; // from the Generator; orders the inbox
    uint32_t receivedAt = 0;     // Unix seconds
    uint32_t lastModified = 0;   // Unix seconds of the last state change

    // Archive form: the entity part, text, sequenceNumber, receivedAt and
    // lastModified (4 bytes each).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);

protected:
    // Records a successful state change.
    void touch();
};

} // namespace application
