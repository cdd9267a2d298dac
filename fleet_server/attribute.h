#pragma once
// Typed fields of fleet-server messages. A field is Absent (not on the wire),
// Null (a null node, only where the field is nullable) or Set; the flags
// nullable and required belong to the field's use and are passed in.

#include "fleet_server/container_node.h"
#include "fleet_server/protocol_enums.h"

#include <boost/make_shared.hpp>

#include <string>
#include <type_traits>

namespace kavrin {

class AAttribute {
public:
    enum State : uint32_t { Absent = 0, Null = 1, Set = 2 };

    virtual ~AAttribute() = default;

    State state() const { return state_; }
    void setNull() { state_ = Null; }
    void clear() { state_ = Absent; }

    // Reads the field under the key. A missing key is Absent, or ParseException
    // "missing attribute" when required; a node of another kind, or a null node
    // where the field is not nullable, is ParseException "attribute parse
    // error". A failed parse leaves the state as it was.
    void parse(uint8_t key, const AContainerNode& container, bool nullable, bool required);
    // Writes the field under the key and returns the node written, or an empty
    // pointer when nothing is written. SerializeException "missing attribute"
    // for a required field that is Absent, or Null where not nullable.
    boost::shared_ptr<AMessageNode> serialize(uint8_t key, AContainerNode& container, bool nullable,
                                              bool required) const;

    // The same rules for a node already at hand (list elements, whose
    // positions go beyond one-byte keys).
    void parseNode(const AMessageNode& node, bool nullable);
    boost::shared_ptr<AMessageNode> toNode(bool nullable, bool required) const;

protected:
    void markSet() { state_ = Set; }
    // Takes the value from a node of the attribute's kind; false for any other.
    virtual bool readValue(const AMessageNode& node) = 0;
    virtual boost::shared_ptr<AMessageNode> valueNode() const = 0;
    // Called when a parse ends Null or Absent.
    virtual void forgetValue() {}

private:
    State state_ = Absent;
};

// The node kind each value type travels in.
template <class T>
struct DefaultNode {
    using type = IntegerMessageNode;
};
template <>
struct DefaultNode<bool> {
    using type = BoolMessageNode;
};
template <>
struct DefaultNode<std::string> {
    using type = StringMessageNode;
};
template <>
struct DefaultNode<Buffer> {
    using type = ByteArrayMessageNode;
};

// A scalar field. Integers convert to and from the node's 64 bits: signed
// types sign-extend, unsigned types and enumerations zero-extend, and a
// received value keeps only the low bits that fit; no range is tested.
template <class T, class NodeT = typename DefaultNode<T>::type>
class Attribute : public AAttribute {
public:
    // The value starts zeroed (a buffer empty, with growth 200) so that a copy
    // of an Absent field is well defined.
    Attribute() : value_() {}

    const T& value() const { return value_; }
    void set(const T& value)
    {
        value_ = value;
        markSet();
    }

protected:
    bool readValue(const AMessageNode& node) override
    {
        const NodeT* typed = dynamic_cast<const NodeT*>(&node);
        if (!typed)
            return false;
        value_ = fromNodeValue(typed->value());
        return true;
    }

    boost::shared_ptr<AMessageNode> valueNode() const override
    {
        return boost::make_shared<NodeT>(toNodeValue(value_));
    }

private:
    template <class V>
    static T fromNodeValue(const V& nodeValue)
    {
        if constexpr (std::is_enum<T>::value)
            return static_cast<T>(static_cast<uint32_t>(nodeValue));
        else if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value)
            return static_cast<T>(static_cast<std::make_unsigned_t<T> >(nodeValue));
        else
            return nodeValue;
    }

    static auto toNodeValue(const T& value)
    {
        if constexpr (std::is_enum<T>::value)
            return static_cast<int64_t>(static_cast<uint32_t>(value));
        else if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value)
            return static_cast<int64_t>(value);
        else
            return value;
    }

    T value_;
};

} // namespace kavrin
