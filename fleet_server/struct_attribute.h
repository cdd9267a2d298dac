#pragma once
// A field whose value is a group of member attributes inside one struct node.
// Subclasses only declare their members; reading and writing them, and the
// struct's own Absent, Null and Set states, are shared.

#include "fleet_server/fields.h"

namespace kavrin {

class AStructAttribute : public AAttribute {
public:
    // Makes the struct Set once its owner has filled the members.
    void set() { markSet(); }

    // Every member in declaration order, not nullable, with its required flag.
    void parseMembers(const StructMessageNode& node);
    void serializeMembers(StructMessageNode& node) const;

protected:
    // Lists the members as (key, member, Required or Optional).
    virtual void visitMembers(FieldVisitor& visit) = 0;

    bool readValue(const AMessageNode& node) override;
    boost::shared_ptr<AMessageNode> valueNode() const override;
};

} // namespace kavrin
