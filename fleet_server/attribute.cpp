/*
 * Reads and writes one field under its key and keeps the Absent/Null/Set rules for every attribute
 * type. Subclasses supply only readValue, valueNode and forgetValue. parse finds the node and
 * hands it to parseNode. serialize builds through toNode and stores only a node that is not empty.
 */
#include "fleet_server/attribute.h"

#include "runtime/exceptions.h"

#include <stdexcept>

namespace kavrin {

void AAttribute::parse(uint8_t key, const AContainerNode& container, bool nullable, bool required)
{
    // Optional fields are often absent: finding that out must not cost an
    // exception. A missing node met further down counts as absent too.
    bool present = false;
    try {
        // A missing key gives a null pointer from find, not an exception.
        const boost::shared_ptr<AMessageNode> node = container.find(key);
        present = node != nullptr;
        if (present)
            parseNode(*node, nullable);
    } catch (const std::out_of_range&) {
        present = false;
    }
    // ParseException from parseNode is not caught here. It leaves before the state is touched, so
    // a failed parse keeps the old state.
    if (present)
        return;
    if (required)
        throw ParseException("missing attribute");
    forgetValue();
    state_ = Absent;
}

boost::shared_ptr<AMessageNode> AAttribute::serialize(uint8_t key, AContainerNode& container, bool nullable,
                                                      bool required) const
{
    boost::shared_ptr<AMessageNode> node = toNode(nullable, required);
    // An empty node writes nothing. Whatever the container already held under the key stays there.
    if (node)
        container.set(key, node);
    return node;
}

void AAttribute::parseNode(const AMessageNode& node, bool nullable)
{
    if (readValue(node)) {
        state_ = Set;
        return;
    }
    // A node of another kind throws here, and so does a null node where the field is not nullable.
    // Both throw before the state changes.
    if (!nullable || !dynamic_cast<const NullMessageNode*>(&node))
        throw ParseException("attribute parse error");
    forgetValue();
    state_ = Null;
}

boost::shared_ptr<AMessageNode> AAttribute::toNode(bool nullable, bool required) const
{
    if (state_ == Set)
        return valueNode();
    // A Null field that is not nullable falls through to the required test. An optional one writes
    // nothing; a required one throws.
    if (state_ == Null && nullable)
        return boost::make_shared<NullMessageNode>();
    if (required)
        throw SerializeException("missing attribute");
    return boost::shared_ptr<AMessageNode>();
}

} // namespace kavrin
