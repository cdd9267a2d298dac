#pragma once
// The factories of one protocol's message classes, by message id. The
// directory does not own them: they live for the whole program.

#include "local_messaging/qrmp/message_factory.h"

#include <cstdint>
#include <map>

namespace qrmp {

class Directory {
public:
    virtual ~Directory() = default;

    // Registers the factory under its id, replacing one registered there
    // before.
    void add(const AMessageFactory* factory);
    // Null when no factory has the id.
    const AMessageFactory* find(int8_t id) const;

    // Registers the factory of every class named, in that order.
    template <class... Messages>
    void addAll()
    {
        (add(&factoryOf<Messages>()), ...);
    }

private:
    std::map<int8_t, const AMessageFactory*> factories_;
};

} // namespace qrmp
