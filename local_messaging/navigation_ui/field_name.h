#pragma once
// Names of the fields that a record or a position contributes to a message:
// the record's own name under the prefix that says where it sits ("Order_"
// and "Id" give "Order_Id").

#include <cstddef>

namespace jivora {

// The longest name the UI accepts, and the buffer a composed name needs.
constexpr std::size_t maxFieldName = 32;
using FieldNameBuffer = char[maxFieldName + 1];

// Writes the prefix (cut to maxFieldName characters) and as much of the name
// as still fits into the buffer, zero-terminated, and returns the buffer.
char* makeFieldName(FieldNameBuffer& buffer, const char* prefix, const char* name);

// The naming of a field table written or read under a prefix
// (qrmp::writeFields, qrmp::readFields). Each name lives in the object's own
// buffer until the next one is composed, so nested records, which compose
// under a name of their parent, each need one of their own.
class PrefixedNames {
public:
    explicit PrefixedNames(const char* prefix) : prefix_(prefix) {}

    const char* operator()(const char* name) { return makeFieldName(buffer_, prefix_, name); }

private:
    const char* prefix_;
    FieldNameBuffer buffer_ = {};
};

} // namespace jivora
