#pragma once
// Messages and struct attributes declare their fields once, as (key, member,
// use) in the order they are read and written; shared code walks that list.

#include "fleet_server/attribute.h"

namespace kavrin {

enum FieldUse : uint8_t {
    Optional = 0,
    Required = 1,
    Nullable = 2,
    NullableRequired = Nullable | Required,
};

class FieldVisitor {
public:
    virtual void operator()(uint8_t key, AAttribute& field, FieldUse use) = 0;

protected:
    ~FieldVisitor() = default;
};

class FieldReader final : public FieldVisitor {
public:
    explicit FieldReader(const AContainerNode& container) : container_(container) {}
    void operator()(uint8_t key, AAttribute& field, FieldUse use) override;

private:
    const AContainerNode& container_;
};

class FieldWriter final : public FieldVisitor {
public:
    explicit FieldWriter(AContainerNode& container) : container_(container) {}
    void operator()(uint8_t key, AAttribute& field, FieldUse use) override;

private:
    AContainerNode& container_;
};

} // namespace kavrin
