#pragma once
// Creates a default-constructed message of one class, keyed by its id.

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace kavrin {

class AKavrinMessage;

class AMessageFactory {
public:
    virtual ~AMessageFactory() = default;
    virtual boost::shared_ptr<AKavrinMessage> create() const = 0;
    virtual uint16_t messageId() const = 0;
};

template <class X>
class MessageFactory : public AMessageFactory {
public:
    boost::shared_ptr<AKavrinMessage> create() const override { return boost::make_shared<X>(); }
    uint16_t messageId() const override { return X::id; }
};

} // namespace kavrin
