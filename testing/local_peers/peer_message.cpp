/*
 * Gives PeerMessage its field store and its two bridges to the library. Fields sit in a vector in
 * first-set order; put replaces a field of the same name where it stands, and the typed getters
 * return a value only when name and type both match. toText prints the fields on one line with
 * escaping, toLibrary copies each field into a new library message through the setter for its
 * type, and fromLibrary walks a library message by index, reading each field through the getter
 * for the type the library reports.
 */
#include "testing/local_peers/peer_message.h"

#include <cstdio>

namespace local_peers {

bool PeerField::operator==(const PeerField& other) const
{
    return name == other.name && type == other.type && number == other.number && text == other.text;
}

// A linear scan by name: on a hit the whole field, type included, is overwritten where it stands,
// so setInt32("Id", 7).setStr("Text", "a").setUint8("Id", 9) leaves Id first, now Uint8 9,
// followed by Text.
PeerMessage& PeerMessage::put(PeerField field)
{
    for (PeerField& existing : fields_) {
        if (existing.name == field.name) {
            existing = std::move(field);
            return *this;
        }
    }
    fields_.push_back(std::move(field));
    return *this;
}

PeerMessage& PeerMessage::setInt8(const std::string& name, int8_t value) { return put({name, FieldType::Int8, value, {}}); }
PeerMessage& PeerMessage::setUint8(const std::string& name, uint8_t value) { return put({name, FieldType::Uint8, value, {}}); }
PeerMessage& PeerMessage::setInt16(const std::string& name, int16_t value) { return put({name, FieldType::Int16, value, {}}); }
PeerMessage& PeerMessage::setUint16(const std::string& name, uint16_t value) { return put({name, FieldType::Uint16, value, {}}); }
PeerMessage& PeerMessage::setInt32(const std::string& name, int32_t value) { return put({name, FieldType::Int32, value, {}}); }
PeerMessage& PeerMessage::setUint32(const std::string& name, uint32_t value) { return put({name, FieldType::Uint32, value, {}}); }
PeerMessage& PeerMessage::setLong64(const std::string& name, int64_t value) { return put({name, FieldType::Long64, value, {}}); }
PeerMessage& PeerMessage::setBool(const std::string& name, bool value) { return put({name, FieldType::Bool, value ? 1 : 0, {}}); }
// The char goes through uint8_t, so 0xe4 is stored as 228 even where char is signed, matching what
// readField stores for a Chr read back.
PeerMessage& PeerMessage::setChr(const std::string& name, char value) { return put({name, FieldType::Chr, static_cast<uint8_t>(value), {}}); }
PeerMessage& PeerMessage::setStr(const std::string& name, const std::string& value) { return put({name, FieldType::Str, 0, value}); }

const PeerField* PeerMessage::find(const std::string& name) const
{
    for (const PeerField& field : fields_) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

std::optional<int64_t> PeerMessage::number(const std::string& name, FieldType type) const
{
    const PeerField* field = find(name);
    // A Str field always stores number 0, so asking for Str here gives nothing rather than that 0;
    // use text instead.
    if (field == nullptr || field->type != type || type == FieldType::Str)
        return std::nullopt;
    return field->number;
}

std::optional<std::string> PeerMessage::text(const std::string& name) const
{
    const PeerField* field = find(name);
    if (field == nullptr || field->type != FieldType::Str)
        return std::nullopt;
    return field->text;
}

namespace {

// Control characters, quotes and backslashes are escaped so that the text
// stays on one line and reads back unambiguously; other bytes (UTF-8 texts
// among them) go through unchanged.
void appendEscaped(std::string& out, uint8_t byte, char quote)
{
    // Only the quote of the surrounding literal is escaped: a double quote inside a Chr and a
    // single quote inside a Str pass through as they are.
    if (byte == quote || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
        // Four characters plus the terminating zero fit exactly; for example, a newline becomes
        // \x0a.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    } else {
        out += static_cast<char>(byte);
    }
}

std::string valueText(const PeerField& field)
{
    std::string out;
    switch (field.type) {
    case FieldType::Bool:
        return field.number != 0 ? "true" : "false";
    case FieldType::Chr:
        out = "'";
        appendEscaped(out, static_cast<uint8_t>(field.number), '\'');
        return out + "'";
    case FieldType::Str:
        out = "\"";
        for (char c : field.text)
            appendEscaped(out, static_cast<uint8_t>(c), '"');
        return out + "\"";
    default:
        return std::to_string(field.number);
    }
}

template <typename T>
int64_t readNumber(int (*get)(const QRMPMessage*, const char*, T*), const QRMPMessage& message, const char* name)
{
    T value{};
    check(get(&message, name, &value), "QRMPGetField");
    return static_cast<int64_t>(value);
}

template <typename T>
void writeNumber(int (*set)(QRMPMessage*, const char*, T), QRMPMessage* message, const PeerField& field)
{
    // Fields enter only through the typed setters or readField, so number always fits T and the
    // cast gives back the value that was set.
    check(set(message, field.name.c_str(), static_cast<T>(field.number)), "QRMPSetField");
}

std::string readText(const QRMPMessage& message, const char* name)
{
    int size = QRMPGetFieldSize(&message, name);
    if (size < 0)
        throw PeerError("QRMPGetFieldSize", size);
    std::string buffer(static_cast<std::size_t>(size), '\0');
    // The size counts the terminating zero: for "ab" it is 3, the buffer of 3 receives a, b and
    // the zero, and resizing to 2 drops the zero.
    check(QRMPGetFieldStr(&message, name, buffer.data(), size), "QRMPGetFieldStr");
    buffer.resize(static_cast<std::size_t>(size) - 1);
    return buffer;
}

PeerField readField(const QRMPMessage& message, const char* name, FieldType type)
{
    PeerField field{name, type, 0, {}};
    switch (type) {
    case FieldType::Int8: field.number = readNumber(QRMPGetFieldInt8, message, name); break;
    case FieldType::Uint8: field.number = readNumber(QRMPGetFieldUint8, message, name); break;
    case FieldType::Int16: field.number = readNumber(QRMPGetFieldInt16, message, name); break;
    case FieldType::Uint16: field.number = readNumber(QRMPGetFieldUint16, message, name); break;
    case FieldType::Int32: field.number = readNumber(QRMPGetFieldInt32, message, name); break;
    case FieldType::Uint32: field.number = readNumber(QRMPGetFieldUint32, message, name); break;
    case FieldType::Long64: field.number = readNumber(QRMPGetFieldLong64, message, name); break;
    // Any nonzero value reads back as 1, matching setBool, so equality with a message built here
    // holds.
    case FieldType::Bool: field.number = readNumber(QRMPGetFieldBool, message, name) != 0 ? 1 : 0; break;
    case FieldType::Chr: field.number = static_cast<uint8_t>(readNumber(QRMPGetFieldChr, message, name)); break;
    case FieldType::Str: field.text = readText(message, name); break;
    // A type code that none of the enum's values has ends the read with QRMP_E_MESSAGE_CORRUPT as
    // the code.
    default: throw PeerError("QRMPMessageFieldAt (unknown type)", QRMP_E_MESSAGE_CORRUPT);
    }
    return field;
}

void writeField(QRMPMessage* message, const PeerField& field)
{
    switch (field.type) {
    case FieldType::Int8: writeNumber(QRMPSetFieldInt8, message, field); break;
    case FieldType::Uint8: writeNumber(QRMPSetFieldUint8, message, field); break;
    case FieldType::Int16: writeNumber(QRMPSetFieldInt16, message, field); break;
    case FieldType::Uint16: writeNumber(QRMPSetFieldUint16, message, field); break;
    case FieldType::Int32: writeNumber(QRMPSetFieldInt32, message, field); break;
    case FieldType::Uint32: writeNumber(QRMPSetFieldUint32, message, field); break;
    case FieldType::Long64: writeNumber(QRMPSetFieldLong64, message, field); break;
    case FieldType::Bool: writeNumber(QRMPSetFieldBool, message, field); break;
    case FieldType::Chr: writeNumber(QRMPSetFieldChr, message, field); break;
    case FieldType::Str:
        // The library's texts end at their first zero byte: refuse rather than send less.
        if (field.text.find('\0') != std::string::npos)
            throw PeerError("QRMPSetFieldStr (zero byte in text)", QRMP_E_INVALID_ARGUMENT);
        check(QRMPSetFieldStr(message, field.name.c_str(), field.text.c_str()), "QRMPSetFieldStr");
        break;
    }
}

} // namespace

std::string PeerMessage::toText(const std::string& leftOut) const
{
    std::string out;
    for (const PeerField& field : fields_) {
        // An empty leftOut skips nothing, so a field with an empty name is still printed.
        if (!leftOut.empty() && field.name == leftOut)
            continue;
        if (!out.empty())
            out += ' ';
        out += field.name + '=' + valueText(field);
    }
    return out;
}

PeerMessage PeerMessage::fromLibrary(const QRMPMessage& message)
{
    int count = QRMPMessageFieldCount(&message);
    if (count < 0)
        throw PeerError("QRMPMessageFieldCount", count);
    PeerMessage result;
    // Fields are appended by index in the order the library reports them, and operator== compares
    // in order, so equality after a round trip depends on that order.
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        int type = 0;
        check(QRMPMessageFieldAt(&message, i, &name, &type), "QRMPMessageFieldAt");
        result.fields_.push_back(readField(message, name, static_cast<FieldType>(type)));
    }
    return result;
}

MessageHandle PeerMessage::toLibrary() const
{
    MessageHandle message = newMessage();
    // If a field write throws, the handle destroys the partly filled message before the PeerError
    // leaves.
    for (const PeerField& field : fields_)
        writeField(message.get(), field);
    return message;
}

} // namespace local_peers
