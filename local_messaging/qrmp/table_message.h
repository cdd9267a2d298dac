#pragma once
// Gives a local message class its id and its parse and serialize, both walking
// the class's field table (Derived::fields(), field_table.h). A class that
// declares no table of its own carries its base's fields. The direction in
// which a class does not travel fails with "not implemented" before any field
// is read or written.

#include "local_messaging/qrmp/field_table.h"
#include "local_messaging/qrmp/local_message.h"
#include "runtime/exceptions.h"

#include <cstdint>

namespace qrmp {

// Which way a class travels, seen from the daemon.
enum class Direction : uint8_t {
    Sent,     // parse throws ParseException "not implemented"
    Received, // serialize throws SerializeException "not implemented"
    Both,
};

template <class Derived, int8_t Id, Direction Travels, class Base>
class TableMessage : public Base {
public:
    static constexpr int8_t id = Id;

    int8_t messageId() const override { return Id; }

    void parse(const Message& message) override
    {
        if constexpr (Travels == Direction::Sent)
            throw ParseException("not implemented");
        else
            readFields(Derived::fields(), static_cast<Derived&>(*this), message);
    }

    void serialize(Message& message) const override
    {
        if constexpr (Travels == Direction::Received)
            throw SerializeException("not implemented");
        else
            writeFields(Derived::fields(), static_cast<const Derived&>(*this), message);
    }
};

} // namespace qrmp
