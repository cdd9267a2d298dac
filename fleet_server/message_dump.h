#pragma once
// Indented text dump of a node tree, for diagnostics only.

#include "fleet_server/container_node.h"

#include <iosfwd>

namespace kavrin {

class MessageDump : public IMessageNodeVisitor {
public:
    explicit MessageDump(std::ostream& out) : out_(out), depth_(0) {}

    // Writes one line per node; the stream's format flags are restored after.
    void dump(const AMessageNode& node);
    uint32_t depth() const { return depth_; }

    void visit(const IntegerMessageNode& node) override;
    void visit(const BoolMessageNode& node) override;
    void visit(const NullMessageNode& node) override;
    void visit(const StringMessageNode& node) override;
    void visit(const ByteArrayMessageNode& node) override;
    void visit(const StructMessageNode& node) override;
    void visit(const ListMessageNode& node) override;
    void visit(const Message& node) override;

private:
    void indent();
    // Starts a child's line: the indentation and "[0x<key>] ".
    void childPrefix(uint32_t key);
    void keyedChildren(const detail::KeyedNodes& children);

    std::ostream& out_;
    uint32_t depth_;
};

std::ostream& operator<<(std::ostream& out, const AMessageNode& node);

} // namespace kavrin
