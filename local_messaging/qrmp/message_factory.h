#pragma once
// Factories create a default-constructed message of one class; a protocol's
// directory maps each message id to the factory of its class.

#include "local_messaging/qrmp/local_message.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace qrmp {

class AMessageFactory {
public:
    virtual ~AMessageFactory() = default;
    virtual boost::shared_ptr<AMessage> create() const = 0;
    virtual int8_t messageId() const = 0;
};

// X names its id as X::id.
template <class X>
class MessageFactory : public AMessageFactory {
public:
    boost::shared_ptr<AMessage> create() const override { return boost::make_shared<X>(); }
    int8_t messageId() const override { return X::id; }
};

// The one factory of a class, living until the program exits.
template <class X>
const AMessageFactory& factoryOf()
{
    static const MessageFactory<X> factory;
    return factory;
}

} // namespace qrmp
