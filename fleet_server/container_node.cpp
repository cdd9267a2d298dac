/*
 * Encodes and decodes struct and list nodes as a tag byte, which holds the kind and a short or
 * long child count, followed by each child; a struct writes each child after its key byte. Parsing
 * goes through parseChild, which creates a node for the child's tag byte and lets that node read
 * itself, passing down a nesting level that each container checks on entry. Structs hold their
 * children in a map ordered by key, so they serialize in ascending key order, while lists keep a
 * vector in the order elements arrived. get throws std::out_of_range for an absent child, find
 * returns an empty pointer, and has is built on get.
 */
#include "fleet_server/container_node.h"

#include "fleet_server/node_bytes.h"
#include "runtime/exceptions.h"

#include <stdexcept>
#include <utility>

namespace kavrin {

using detail::appendByte;
using detail::readByte;

namespace {

// Kind tags. The low nibble of a tag byte holds the count bits 0–2 and longCountBit.
constexpr uint8_t structTag = 0x10;
constexpr uint8_t listTag = 0x20;
constexpr uint8_t longCountBit = 0x08;
// The largest count the long form holds: three tag bits and eight byte bits, 0x7FF = 2047.
constexpr uint32_t maxCount = 0x7FF;

// Short form: the count in the tag's low three bits. Long form (bit 3 set):
// three high bits in the tag, eight more in the next byte.
uint32_t readCount(const Buffer& buffer, uint32_t index, uint32_t& next)
{
    // Examples: tag 0x13 gives 3 with next = index + 1, and 0x1A 0x00 gives (2 << 8) + 0 = 512
    // with next = index + 2. The long form is also accepted for small counts, so 0x18 0x00 reads
    // as 0.
    const uint8_t tag = readByte(buffer, index);
    const uint32_t high = tag & 7u;
    if (!(tag & longCountBit)) {
        next = index + 1;
        return high;
    }
    next = index + 2;
    return (high << 8) + readByte(buffer, index + 1);
}

// Counts 0–7 take one byte, so three list elements give 0x23. Eight struct children give 0x18
// 0x08, and 0x7FF list elements give 0x2F 0xFF. The limit is checked before anything is appended,
// so an over-long container adds nothing to the buffer.
void appendCount(Buffer& buffer, uint8_t kindTag, size_t count, const char* tooLong)
{
    if (count > maxCount)
        throw SerializeException(tooLong);
    if (count < 8) {
        appendByte(buffer, static_cast<uint8_t>(kindTag + count));
        return;
    }
    appendByte(buffer, static_cast<uint8_t>(kindTag + longCountBit + (count >> 8)));
    appendByte(buffer, static_cast<uint8_t>(count & 0xFF));
}

} // namespace

// Any exception other than std::out_of_range passes through to the caller.
bool AContainerNode::has(uint8_t key) const
{
    try {
        get(key);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

// The node is created from the tag byte and then parses starting at that same byte. child is
// assigned only after parsing succeeds, so a throw leaves the caller's pointer as it was.
uint32_t AContainerNode::parseChild(const Buffer& buffer, uint32_t index, uint32_t level,
                                    boost::shared_ptr<AMessageNode>& child)
{
    boost::shared_ptr<AMessageNode> node = createForTag(readByte(buffer, index));
    const uint32_t next = node->parseNested(buffer, index, level);
    child = std::move(node);
    return next;
}

// parse starts at level 1 and each child adds one, so 32 nested containers pass and a 33rd throws.
void AContainerNode::checkNestingLevel(uint32_t level)
{
    if (level > maxNestingLevel)
        throw ParseException("node nesting too deep");
}

uint32_t AContainerNode::parse(const Buffer& buffer, uint32_t index)
{
    return parseNested(buffer, index, 1);
}

boost::shared_ptr<AMessageNode> AKeyedContainerNode::get(uint8_t key) const
{
    const detail::KeyedNodes::const_iterator found = children_.find(key);
    if (found == children_.end())
        throw std::out_of_range("can't find node");
    return found->second;
}

boost::shared_ptr<AMessageNode> AKeyedContainerNode::find(uint8_t key) const
{
    const detail::KeyedNodes::const_iterator found = children_.find(key);
    return found == children_.end() ? boost::shared_ptr<AMessageNode>() : found->second;
}

void AKeyedContainerNode::set(uint8_t key, const boost::shared_ptr<AMessageNode>& node)
{
    children_[key] = node;
}

// The key byte comes first and the child's own encoding starts at index + 1.
uint32_t AKeyedContainerNode::parseKeyedChild(const Buffer& buffer, uint32_t index, uint32_t level)
{
    const uint8_t key = readByte(buffer, index);
    boost::shared_ptr<AMessageNode> child;
    const uint32_t next = parseChild(buffer, index + 1, level, child);
    children_[key] = std::move(child);
    return next;
}

void AKeyedContainerNode::serializeChildren(Buffer& buffer) const
{
    for (const detail::KeyedNodes::value_type& child : children_) {
        appendByte(buffer, child.first);
        child.second->serialize(buffer);
    }
}

void StructMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t StructMessageNode::parseNested(const Buffer& buffer, uint32_t index, uint32_t level)
{
    // The level is checked before any byte is read, so an over-deep payload is refused before its
    // contents are touched.
    checkNestingLevel(level);
    uint32_t position;
    const uint32_t count = readCount(buffer, index, position);
    // A count larger than the bytes present is not cut short. readByte throws once the reader
    // passes the buffer's end.
    for (uint32_t i = 0; i < count; ++i)
        position = parseKeyedChild(buffer, position, level + 1);
    return position;
}

void StructMessageNode::serialize(Buffer& buffer) const
{
    appendCount(buffer, structTag, children().size(), "to long struct");
    serializeChildren(buffer);
}

boost::shared_ptr<AMessageNode> ListMessageNode::at(uint32_t position) const
{
    if (position >= elements_.size())
        throw std::out_of_range("can't find node");
    return elements_[position];
}

// A uint8_t key reaches only positions 0–255; at serves positions beyond that.
boost::shared_ptr<AMessageNode> ListMessageNode::get(uint8_t key) const
{
    return at(key);
}

boost::shared_ptr<AMessageNode> ListMessageNode::find(uint8_t key) const
{
    return key < elements_.size() ? elements_[key] : boost::shared_ptr<AMessageNode>();
}

// The key is never looked at, so a list cannot replace an element through set.
void ListMessageNode::set(uint8_t, const boost::shared_ptr<AMessageNode>& node)
{
    elements_.push_back(node);
}

void ListMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t ListMessageNode::parseNested(const Buffer& buffer, uint32_t index, uint32_t level)
{
    checkNestingLevel(level);
    uint32_t position;
    const uint32_t count = readCount(buffer, index, position);
    for (uint32_t i = 0; i < count; ++i) {
        boost::shared_ptr<AMessageNode> element;
        position = parseChild(buffer, position, level + 1, element);
        // Parsed elements are appended after any elements the list already holds.
        elements_.push_back(std::move(element));
    }
    return position;
}

void ListMessageNode::serialize(Buffer& buffer) const
{
    // Elements follow the count in vector order, so a parsed list re-encodes to the same bytes.
    appendCount(buffer, listTag, elements_.size(), "to long list");
    for (const boost::shared_ptr<AMessageNode>& element : elements_)
        element->serialize(buffer);
}

} // namespace kavrin
