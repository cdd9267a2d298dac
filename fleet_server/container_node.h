#pragma once
// Container nodes: a struct keeps its children under one-byte keys in key
// order, a list keeps its elements in order. Both carry an 11-bit count.

#include "fleet_server/message_node.h"

#include <map>
#include <vector>

namespace kavrin {

class AContainerNode : public AMessageNode {
public:
    // Containers nested deeper than this inside one payload are refused, so a
    // payload cannot drive the parser or the tree's destruction into deep
    // recursion.
    static constexpr uint32_t maxNestingLevel = 32;

    // The child under the key; for a list, the element at that position.
    // Throws std::out_of_range "can't find node" when there is none.
    virtual boost::shared_ptr<AMessageNode> get(uint8_t key) const = 0;
    // The same child, or an empty pointer when there is none: the lookup for
    // fields that may be absent, which must not cost a thrown exception each.
    virtual boost::shared_ptr<AMessageNode> find(uint8_t key) const = 0;
    // Puts the node under the key, replacing a child there; a list appends it
    // and ignores the key.
    virtual void set(uint8_t key, const boost::shared_ptr<AMessageNode>& node) = 0;
    // Whether get finds the key; exceptions other than std::out_of_range pass.
    bool has(uint8_t key) const;
    // Reads the node whose tag byte is at index as the outermost container.
    uint32_t parse(const Buffer& buffer, uint32_t index) override;

protected:
    // Parses the node whose tag is at index as a child `level` containers
    // deep and returns the position after it.
    static uint32_t parseChild(const Buffer& buffer, uint32_t index, uint32_t level,
                               boost::shared_ptr<AMessageNode>& child);
    // ParseException "node nesting too deep" beyond maxNestingLevel.
    static void checkNestingLevel(uint32_t level);
};

namespace detail {

using KeyedNodes = std::map<uint8_t, boost::shared_ptr<AMessageNode> >;

} // namespace detail

// A container whose children sit under one-byte keys, kept in key order.
class AKeyedContainerNode : public AContainerNode {
public:
    const detail::KeyedNodes& children() const { return children_; }
    boost::shared_ptr<AMessageNode> get(uint8_t key) const override;
    boost::shared_ptr<AMessageNode> find(uint8_t key) const override;
    void set(uint8_t key, const boost::shared_ptr<AMessageNode>& node) override;

protected:
    // Reads the key byte at index and the child after it, `level` containers
    // deep, and returns the position after the child. A repeated key keeps
    // the node read last.
    uint32_t parseKeyedChild(const Buffer& buffer, uint32_t index, uint32_t level);
    // Each child as its key byte and its own encoding, in ascending key order.
    void serializeChildren(Buffer& buffer) const;
    void clearChildren() { children_.clear(); }

private:
    detail::KeyedNodes children_;
};

class StructMessageNode : public AKeyedContainerNode {
public:
    void accept(IMessageNodeVisitor& visitor) const override;
    // 0x800 children or more throw SerializeException "to long struct".
    void serialize(Buffer& buffer) const override;

protected:
    uint32_t parseNested(const Buffer& buffer, uint32_t index, uint32_t level) override;
};

class ListMessageNode : public AContainerNode {
public:
    uint32_t size() const { return static_cast<uint32_t>(elements_.size()); }
    // Any position below size(); std::out_of_range "can't find node" otherwise.
    boost::shared_ptr<AMessageNode> at(uint32_t position) const;
    boost::shared_ptr<AMessageNode> get(uint8_t key) const override;
    boost::shared_ptr<AMessageNode> find(uint8_t key) const override;
    void set(uint8_t key, const boost::shared_ptr<AMessageNode>& node) override;
    void accept(IMessageNodeVisitor& visitor) const override;
    // 0x800 elements or more throw SerializeException "to long list".
    void serialize(Buffer& buffer) const override;

protected:
    uint32_t parseNested(const Buffer& buffer, uint32_t index, uint32_t level) override;

private:
    std::vector<boost::shared_ptr<AMessageNode> > elements_;
};

} // namespace kavrin
