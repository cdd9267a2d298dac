#pragma once
// The typed nodes of the fleet-server message encoding: one tag byte per node,
// big-endian numbers, no terminator. Nodes live in boost::shared_ptr and are
// shared between their container and whoever created them.

#include "runtime/buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace kavrin {

class IMessageNodeVisitor;

class AMessageNode {
public:
    virtual ~AMessageNode() = default;
    virtual void accept(IMessageNodeVisitor& visitor) const = 0;
    // Reads the node whose tag byte is at index and returns the position just
    // after it. A read at or beyond the buffer's length throws
    // std::out_of_range "idx is out of range".
    virtual uint32_t parse(const Buffer& buffer, uint32_t index) = 0;
    // Appends the node's encoding, tag included.
    virtual void serialize(Buffer& buffer) const = 0;

    // A new empty node of the kind the tag names; ParseException "node has
    // unknown type" for 0x30 to 0x3F and 0xCA to 0xFF.
    static boost::shared_ptr<AMessageNode> createForTag(uint8_t tag);

protected:
    friend class AContainerNode;
    // Parses a node that sits `level` containers deep; only containers care,
    // because they bound how deeply a payload may nest them.
    virtual uint32_t parseNested(const Buffer& buffer, uint32_t index, uint32_t level);
};

// A leaf that holds one decoded value.
template <class T>
class AValueMessageNode : public AMessageNode {
public:
    const T& value() const { return value_; }

protected:
    template <class... Args>
    explicit AValueMessageNode(Args&&... args) : value_(std::forward<Args>(args)...) {}

    T value_;
};

class IntegerMessageNode : public AValueMessageNode<int64_t> {
public:
    explicit IntegerMessageNode(int64_t value = 0) : AValueMessageNode(value) {}
    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    void serialize(Buffer& buffer) const override;
};

class BoolMessageNode : public AValueMessageNode<bool> {
public:
    explicit BoolMessageNode(bool value = false) : AValueMessageNode(value) {}
    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    void serialize(Buffer& buffer) const override;
};

class NullMessageNode : public AMessageNode {
public:
    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    void serialize(Buffer& buffer) const override;
};

// Text taken byte for byte; no character set is implied.
class StringMessageNode : public AValueMessageNode<std::string> {
public:
    explicit StringMessageNode(const std::string& value = std::string()) : AValueMessageNode(value) {}
    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    // A text of 0x4000 bytes or more throws SerializeException "to long string".
    void serialize(Buffer& buffer) const override;
};

class ByteArrayMessageNode : public AValueMessageNode<Buffer> {
public:
    explicit ByteArrayMessageNode(uint32_t capacity) : AValueMessageNode(capacity, 200) {}
    explicit ByteArrayMessageNode(const Buffer& value) : AValueMessageNode(value) {}
    void accept(IMessageNodeVisitor& visitor) const override;
    uint32_t parse(const Buffer& buffer, uint32_t index) override;
    // 0x4000 bytes or more throw SerializeException "to long byte array".
    void serialize(Buffer& buffer) const override;
};

class StructMessageNode;
class ListMessageNode;
class Message;

class IMessageNodeVisitor {
public:
    virtual ~IMessageNodeVisitor() = default;
    virtual void visit(const IntegerMessageNode& node) = 0;
    virtual void visit(const BoolMessageNode& node) = 0;
    virtual void visit(const NullMessageNode& node) = 0;
    virtual void visit(const StringMessageNode& node) = 0;
    virtual void visit(const ByteArrayMessageNode& node) = 0;
    virtual void visit(const StructMessageNode& node) = 0;
    virtual void visit(const ListMessageNode& node) = 0;
    virtual void visit(const Message& node) = 0;
};

} // namespace kavrin
