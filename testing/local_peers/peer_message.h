#pragma once
// A message as a peer sees it: an ordered list of named, typed fields that
// tests build, compare and read, and that the demo logs on one line.

#include "libqrmp/qrmp.h"
#include "testing/local_peers/library_handles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace local_peers {

enum class FieldType {
    Int8 = QRMP_FIELD_INT8,
    Uint8 = QRMP_FIELD_UINT8,
    Int16 = QRMP_FIELD_INT16,
    Uint16 = QRMP_FIELD_UINT16,
    Int32 = QRMP_FIELD_INT32,
    Uint32 = QRMP_FIELD_UINT32,
    Long64 = QRMP_FIELD_LONG64,
    Bool = QRMP_FIELD_BOOL,
    Chr = QRMP_FIELD_CHR,
    Str = QRMP_FIELD_STR,
};

struct PeerField {
    std::string name;
    FieldType type;
    int64_t number = 0; // every type but Str; Bool as 0 or 1, Chr as 0 to 255
    std::string text;   // Str

    bool operator==(const PeerField& other) const;
};

class PeerMessage {
public:
    // Setting a name again replaces its value and type in place, as the
    // library does.
    PeerMessage& setInt8(const std::string& name, int8_t value);
    PeerMessage& setUint8(const std::string& name, uint8_t value);
    PeerMessage& setInt16(const std::string& name, int16_t value);
    PeerMessage& setUint16(const std::string& name, uint16_t value);
    PeerMessage& setInt32(const std::string& name, int32_t value);
    PeerMessage& setUint32(const std::string& name, uint32_t value);
    PeerMessage& setLong64(const std::string& name, int64_t value);
    PeerMessage& setBool(const std::string& name, bool value);
    PeerMessage& setChr(const std::string& name, char value);
    PeerMessage& setStr(const std::string& name, const std::string& value);

    const std::vector<PeerField>& fields() const { return fields_; }
    const PeerField* find(const std::string& name) const;
    // The value of a field of that name and type; nothing when the field is
    // absent or of another type.
    std::optional<int64_t> number(const std::string& name, FieldType type) const;
    std::optional<std::string> text(const std::string& name) const;

    // One line, fields in order: MessageID=3 Done=true Key='x' Text="a \"b\"";
    // without the field named leftOut when one is given.
    std::string toText(const std::string& leftOut = std::string()) const;

    bool operator==(const PeerMessage& other) const { return fields_ == other.fields_; }
    bool operator!=(const PeerMessage& other) const { return !(*this == other); }

    // Conversions to and from the library; a library failure throws PeerError.
    static PeerMessage fromLibrary(const QRMPMessage& message);
    MessageHandle toLibrary() const;

private:
    PeerMessage& put(PeerField field);

    std::vector<PeerField> fields_;
};

} // namespace local_peers
