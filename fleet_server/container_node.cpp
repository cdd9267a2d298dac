#include "fleet_server/container_node.h"

#include "fleet_server/node_bytes.h"
#include "runtime/exceptions.h"

#include <stdexcept>
#include <utility>

namespace kavrin {

using detail::appendByte;
using detail::readByte;

namespace {

constexpr uint8_t structTag = 0x10;
constexpr uint8_t listTag = 0x20;
constexpr uint8_t longCountBit = 0x08;
constexpr uint32_t maxCount = 0x7FF;

// Short form: the count in the tag's low three bits. Long form (bit 3 set):
// three high bits in the tag, eight more in the next byte.
uint32_t readCount(const Buffer& buffer, uint32_t index, uint32_t& next)
{
    const uint8_t tag = readByte(buffer, index);
    const uint32_t high = tag & 7u;
    if (!(tag & longCountBit)) {
        next = index + 1;
        return high;
    }
    next = index + 2;
    return (high << 8) + readByte(buffer, index + 1);
}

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

bool AContainerNode::has(uint8_t key) const
{
    try {
        get(key);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

uint32_t AContainerNode::parseChild(const Buffer& buffer, uint32_t index, uint32_t level,
                                    boost::shared_ptr<AMessageNode>& child)
{
    boost::shared_ptr<AMessageNode> node = createForTag(readByte(buffer, index));
    const uint32_t next = node->parseNested(buffer, index, level);
    child = std::move(node);
    return next;
}

void AContainerNode::checkNestingLevel(uint32_t level)
{
    if (level > maxNestingLevel)
        throw ParseException("node nesting too deep");
}

namespace detail {

boost::shared_ptr<AMessageNode> findChild(const KeyedNodes& children, uint8_t key)
{
    const KeyedNodes::const_iterator found = children.find(key);
    if (found == children.end())
        throw std::out_of_range("can't find node");
    return found->second;
}

boost::shared_ptr<AMessageNode> lookUpChild(const KeyedNodes& children, uint8_t key)
{
    const KeyedNodes::const_iterator found = children.find(key);
    return found == children.end() ? boost::shared_ptr<AMessageNode>() : found->second;
}

void serializeKeyed(const KeyedNodes& children, Buffer& buffer)
{
    for (const KeyedNodes::value_type& child : children) {
        appendByte(buffer, child.first);
        child.second->serialize(buffer);
    }
}

} // namespace detail

boost::shared_ptr<AMessageNode> StructMessageNode::get(uint8_t key) const
{
    return detail::findChild(children_, key);
}

boost::shared_ptr<AMessageNode> StructMessageNode::find(uint8_t key) const
{
    return detail::lookUpChild(children_, key);
}

void StructMessageNode::set(uint8_t key, const boost::shared_ptr<AMessageNode>& node)
{
    children_[key] = node;
}

void StructMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t StructMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    return parseNested(buffer, index, 1);
}

uint32_t StructMessageNode::parseNested(const Buffer& buffer, uint32_t index, uint32_t level)
{
    checkNestingLevel(level);
    uint32_t position;
    const uint32_t count = readCount(buffer, index, position);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t key = readByte(buffer, position);
        boost::shared_ptr<AMessageNode> child;
        position = parseChild(buffer, position + 1, level + 1, child);
        children_[key] = std::move(child); // a repeated key keeps the node read last
    }
    return position;
}

void StructMessageNode::serialize(Buffer& buffer) const
{
    appendCount(buffer, structTag, children_.size(), "to long struct");
    detail::serializeKeyed(children_, buffer);
}

boost::shared_ptr<AMessageNode> ListMessageNode::at(uint32_t position) const
{
    if (position >= elements_.size())
        throw std::out_of_range("can't find node");
    return elements_[position];
}

boost::shared_ptr<AMessageNode> ListMessageNode::get(uint8_t key) const
{
    return at(key);
}

boost::shared_ptr<AMessageNode> ListMessageNode::find(uint8_t key) const
{
    return key < elements_.size() ? elements_[key] : boost::shared_ptr<AMessageNode>();
}

void ListMessageNode::set(uint8_t, const boost::shared_ptr<AMessageNode>& node)
{
    elements_.push_back(node);
}

void ListMessageNode::accept(IMessageNodeVisitor& visitor) const { visitor.visit(*this); }

uint32_t ListMessageNode::parse(const Buffer& buffer, uint32_t index)
{
    return parseNested(buffer, index, 1);
}

uint32_t ListMessageNode::parseNested(const Buffer& buffer, uint32_t index, uint32_t level)
{
    checkNestingLevel(level);
    uint32_t position;
    const uint32_t count = readCount(buffer, index, position);
    for (uint32_t i = 0; i < count; ++i) {
        boost::shared_ptr<AMessageNode> element;
        position = parseChild(buffer, position, level + 1, element);
        elements_.push_back(std::move(element));
    }
    return position;
}

void ListMessageNode::serialize(Buffer& buffer) const
{
    appendCount(buffer, listTag, elements_.size(), "to long list");
    for (const boost::shared_ptr<AMessageNode>& element : elements_)
        element->serialize(buffer);
}

} // namespace kavrin
