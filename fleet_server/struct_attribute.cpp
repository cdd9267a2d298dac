/*
 * Shared reading and writing for struct attributes: each builds a reader or writer over the node
 * and lets the subclass's visitMembers walk its members.
 */
#include "fleet_server/struct_attribute.h"

namespace kavrin {

void AStructAttribute::parseMembers(const StructMessageNode& node)
{
    FieldReader reader(node);
    visitMembers(reader);
}

void AStructAttribute::serializeMembers(StructMessageNode& node) const
{
    FieldWriter writer(node);
    // Listing the members changes nothing; the writer only reads them.
    const_cast<AStructAttribute*>(this)->visitMembers(writer);
}

bool AStructAttribute::readValue(const AMessageNode& node)
{
    // A node that is not a struct makes readValue return false; in the tests a text where a
    // position belongs ends as "attribute parse error".
    const StructMessageNode* members = dynamic_cast<const StructMessageNode*>(&node);
    if (!members)
        return false;
    parseMembers(*members);
    return true;
}

boost::shared_ptr<AMessageNode> AStructAttribute::valueNode() const
{
    boost::shared_ptr<StructMessageNode> node = boost::make_shared<StructMessageNode>();
    serializeMembers(*node);
    return node;
}

} // namespace kavrin
