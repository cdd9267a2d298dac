#pragma once
// Fuzz input for the local links: one message of the message-passing library
// as a sequence of fields, each
//   a type byte (taken modulo the ten library types: 0 Int8, 1 Uint8,
//   2 Int16, 3 Uint16, 4 Int32, 5 Uint32, 6 Long64, 7 Bool, 8 Chr, 9 Str),
//   a name length byte and the name's bytes,
//   the value: 1, 2, 4 or 8 bytes little-endian by type; a text as a 16-bit
//   little-endian length and its bytes.
// An input that ends inside a field ends the message before that field.

#include "libqrmp/qrmp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

// A new library message built through the library's own calls; fields the
// library refuses (an empty name, one too many) are left out, as a peer could
// not send them either. Null when the library cannot create a message.
QRMPMessage* libraryMessageFrom(const uint8_t* data, size_t size);

struct InputField {
    std::string name;
    QRMPFieldType type;
    int64_t number = 0; // every type but Str
    std::string text;   // Str
};

// The input that libraryMessageFrom turns into a message of these fields.
std::vector<uint8_t> inputOf(const std::vector<InputField>& fields);

} // namespace fuzzing
