#pragma once

#include "model/inbox_entity.h"

#include <cstdint>

namespace application {

class TextMessage : public InboxEntity {
public:
    explicit TextMessage(uint32_t id) : InboxEntity(id) {}

    bool isRead() const override { return read; }
    void accept(IInboxEntityVisitor& visitor) const override { visitor.visit(*this); }
    // The driver may delete only what was read.
    bool isDeletable() const { return read; }

    // False when the message was read already.
    bool markRead();

    bool read = false;

    // Archive form: the inbox part, then the read flag (1 byte).
    static constexpr uint8_t archiveVersion = 1;
    void save(szn::AOutputArchive& archive) const;
    void load(szn::AInputArchive& archive);
};

} // namespace application
