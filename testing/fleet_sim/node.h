#pragma once
// The simulator's own model of a fleet-server message: a tree of typed nodes,
// each child of a struct addressed by a one-byte key. Built by tests to send,
// and filled by the decoder from what the device sent.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fleetsim {

using Bytes = std::vector<uint8_t>;

// Times on the link count seconds from 2000-01-01 00:00:00 UTC.
constexpr int64_t kLinkEpochUnixSeconds = 946684800;

enum class NodeKind { Null, Bool, Integer, String, ByteArray, Struct, List };

const char* kindName(NodeKind kind);

// A node is a value: copies are independent, children placed in a container
// are never changed afterwards, so copies may share them.
class Node {
public:
    Node(); // a null node

    static Node null() { return Node(); }
    static Node boolean(bool value);
    static Node integer(int64_t value);
    // An integer holding a Unix time as seconds since the link's epoch.
    static Node time(int64_t unixSeconds) { return integer(unixSeconds - kLinkEpochUnixSeconds); }
    static Node string(std::string text);
    static Node bytes(Bytes data);
    static Node structure();
    static Node list();

    NodeKind kind() const { return kind_; }
    bool isNull() const { return kind_ == NodeKind::Null; }

    // Typed reads; a node of another kind throws std::invalid_argument.
    bool asBool() const;
    int64_t asInteger() const;
    int64_t asUnixTime() const { return asInteger() + kLinkEpochUnixSeconds; }
    const std::string& asString() const;
    const Bytes& asBytes() const;

    // Struct children. A missing key throws std::out_of_range.
    Node& set(uint8_t key, Node child);
    bool has(uint8_t key) const;
    const Node& at(uint8_t key) const;
    std::vector<uint8_t> keys() const; // ascending

    // List elements. A position past the end throws std::out_of_range.
    Node& append(Node element);
    const Node& element(size_t position) const;

    // Children of a struct or elements of a list.
    size_t size() const;

private:
    explicit Node(NodeKind kind) : kind_(kind) {}
    void expect(NodeKind kind) const;

    NodeKind kind_;
    int64_t number_ = 0; // integer value, or 0/1 for a bool
    std::string text_;
    Bytes bytes_;
    std::map<uint8_t, std::shared_ptr<const Node>> fields_;
    std::vector<std::shared_ptr<const Node>> elements_;
};

// One application message: a 16-bit id and children under one-byte keys.
// Key 0 holds the message reference when the sender wants an acknowledgement.
class Message {
public:
    explicit Message(uint16_t id) : id_(id) {}

    uint16_t id() const { return id_; }

    Message& set(uint8_t key, Node child);
    bool has(uint8_t key) const { return body_.has(key); }
    const Node& at(uint8_t key) const { return body_.at(key); }
    std::vector<uint8_t> keys() const { return body_.keys(); }
    size_t size() const { return body_.size(); }
    // The children as one struct node.
    const Node& body() const { return body_; }

    Message& setReference(uint32_t reference) { return set(0, Node::integer(reference)); }
    // The low 32 bits of the integer under key 0, as the device reads it;
    // nullopt without key 0. Another node under key 0 throws std::invalid_argument.
    std::optional<uint32_t> reference() const;

private:
    uint16_t id_;
    Node body_ = Node::structure();
};

} // namespace fleetsim
