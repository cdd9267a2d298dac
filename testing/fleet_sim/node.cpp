/*
 * Implements Node, a value of one of seven kinds that keeps its data in the member for that kind:
 * number_ for booleans and integers, text_, bytes_, fields_ for structs and elements_ for lists.
 * The factory functions set the kind and fill that member. Every accessor first calls expect,
 * which throws std::invalid_argument naming both kinds when a node is used as the wrong kind, and
 * a missing key or position throws std::out_of_range. Children are stored as shared pointers to
 * const nodes and are replaced, never changed in place. Message::set forwards to its body struct,
 * and reference reads key 0.
 */
#include "testing/fleet_sim/node.h"

#include <stdexcept>
#include <utility>

namespace fleetsim {

// Names used in expect's error text; "?" only for a value outside the enum.
const char* kindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::Null: return "Null";
    case NodeKind::Bool: return "Bool";
    case NodeKind::Integer: return "Integer";
    case NodeKind::String: return "String";
    case NodeKind::ByteArray: return "ByteArray";
    case NodeKind::Struct: return "Struct";
    case NodeKind::List: return "List";
    }
    return "?";
}

Node::Node() : kind_(NodeKind::Null) {}

Node Node::boolean(bool value) {
    Node node(NodeKind::Bool);
    // Kept as 1 or 0 in the integer slot; asBool treats any nonzero value as true.
    node.number_ = value ? 1 : 0;
    return node;
}

Node Node::integer(int64_t value) {
    Node node(NodeKind::Integer);
    node.number_ = value;
    return node;
}

Node Node::string(std::string text) {
    Node node(NodeKind::String);
    node.text_ = std::move(text);
    return node;
}

Node Node::bytes(Bytes data) {
    Node node(NodeKind::ByteArray);
    node.bytes_ = std::move(data);
    return node;
}

Node Node::structure() { return Node(NodeKind::Struct); }

Node Node::list() { return Node(NodeKind::List); }

// For example, calling asInteger on a boolean throws with the text node is Bool, not Integer.
void Node::expect(NodeKind kind) const {
    if (kind_ != kind) {
        throw std::invalid_argument(std::string("node is ") + kindName(kind_) + ", not " +
                                    kindName(kind));
    }
}

bool Node::asBool() const {
    expect(NodeKind::Bool);
    return number_ != 0;
}

int64_t Node::asInteger() const {
    expect(NodeKind::Integer);
    return number_;
}

const std::string& Node::asString() const {
    expect(NodeKind::String);
    return text_;
}

const Bytes& Node::asBytes() const {
    expect(NodeKind::ByteArray);
    return bytes_;
}

Node& Node::set(uint8_t key, Node child) {
    expect(NodeKind::Struct);
    // Setting a key that already exists replaces its child.
    fields_[key] = std::make_shared<const Node>(std::move(child));
    return *this;
}

bool Node::has(uint8_t key) const {
    expect(NodeKind::Struct);
    return fields_.count(key) != 0;
}

const Node& Node::at(uint8_t key) const {
    expect(NodeKind::Struct);
    auto found = fields_.find(key);
    if (found == fields_.end()) {
        throw std::out_of_range("no node under key " + std::to_string(key));
    }
    return *found->second;
}

// Keys in fields_' iteration order, which is the order describe prints fields in.
std::vector<uint8_t> Node::keys() const {
    expect(NodeKind::Struct);
    std::vector<uint8_t> result;
    for (const auto& field : fields_) {
        result.push_back(field.first);
    }
    return result;
}

Node& Node::append(Node element) {
    expect(NodeKind::List);
    elements_.push_back(std::make_shared<const Node>(std::move(element)));
    return *this;
}

const Node& Node::element(size_t position) const {
    expect(NodeKind::List);
    if (position >= elements_.size()) {
        throw std::out_of_range("no element at position " + std::to_string(position));
    }
    return *elements_[position];
}

// Works for structs and lists only; any other kind throws from expect, which names List as the
// expected kind.
size_t Node::size() const {
    if (kind_ == NodeKind::Struct) {
        return fields_.size();
    }
    expect(NodeKind::List);
    return elements_.size();
}

Message& Message::set(uint8_t key, Node child) {
    body_.set(key, std::move(child));
    return *this;
}

std::optional<uint32_t> Message::reference() const {
    // No key 0 means no reference, which is not the same as reference 0.
    if (!has(0)) {
        return std::nullopt;
    }
    // Going through uint64_t keeps the low 32 bits: -1 becomes 4294967295 and 4294967301 becomes
    // 5. A key 0 that is not an integer throws.
    return static_cast<uint32_t>(static_cast<uint64_t>(at(0).asInteger()));
}

} // namespace fleetsim
