/*
 * Builds a library message from fuzz bytes and, in reverse, the bytes for a list of fields. A
 * Reader walks a forward-only cursor through the input. libraryMessageFrom reads each field's
 * type, name and value and hands them to setField. inputOf writes that layout back. Both sides
 * take value sizes from widthOf.
 */
#include "fuzz/library_message_input.h"

namespace fuzzing {
namespace {

constexpr int typeCount = 10;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool take(size_t count, const uint8_t*& bytes)
    {
        // The check counts remaining bytes rather than computing position_ + count, so a huge
        // count, such as a 64-bit text length, cannot overflow.
        if (size_ - position_ < count)
            return false;
        bytes = data_ + position_;
        position_ += count;
        return true;
    }
    bool number(size_t width, uint64_t& value)
    {
        const uint8_t* bytes;
        if (!take(width, bytes))
            return false;
        value = 0;
        // The last byte is shifted in first and so ends up highest: bytes 34 12 give 0x1234.
        for (size_t i = width; i-- > 0;)
            value = value << 8 | bytes[i];
        return true;
    }
    bool text(size_t lengthWidth, std::string& value)
    {
        uint64_t length;
        const uint8_t* bytes;
        if (!number(lengthWidth, length) || !take(length, bytes))
            return false;
        value.assign(reinterpret_cast<const char*>(bytes), length);
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

size_t widthOf(QRMPFieldType type)
{
    switch (type) {
    case QRMP_FIELD_INT16:
    case QRMP_FIELD_UINT16: return 2;
    case QRMP_FIELD_INT32:
    case QRMP_FIELD_UINT32: return 4;
    case QRMP_FIELD_LONG64: return 8;
    case QRMP_FIELD_STR: return 2; // the text's length
    default: return 1;
    }
}

// Each cast keeps only the type's low bits of the eight-byte number, so 0x1FF set as Uint8 is
// stored as 0xFF; the setters' results are ignored.
void setField(QRMPMessage* message, QRMPFieldType type, const char* name, uint64_t number, const std::string& text)
{
    // A refused field is simply not in the message.
    switch (type) {
    case QRMP_FIELD_INT8: QRMPSetFieldInt8(message, name, static_cast<int8_t>(number)); break;
    case QRMP_FIELD_UINT8: QRMPSetFieldUint8(message, name, static_cast<uint8_t>(number)); break;
    case QRMP_FIELD_INT16: QRMPSetFieldInt16(message, name, static_cast<int16_t>(number)); break;
    case QRMP_FIELD_UINT16: QRMPSetFieldUint16(message, name, static_cast<uint16_t>(number)); break;
    case QRMP_FIELD_INT32: QRMPSetFieldInt32(message, name, static_cast<int32_t>(number)); break;
    case QRMP_FIELD_UINT32: QRMPSetFieldUint32(message, name, static_cast<uint32_t>(number)); break;
    case QRMP_FIELD_LONG64: QRMPSetFieldLong64(message, name, static_cast<int64_t>(number)); break;
    case QRMP_FIELD_BOOL: QRMPSetFieldBool(message, name, static_cast<uint8_t>(number)); break;
    case QRMP_FIELD_CHR: QRMPSetFieldChr(message, name, static_cast<char>(number)); break;
    case QRMP_FIELD_STR: QRMPSetFieldStr(message, name, text.c_str()); break;
    }
}

void appendNumber(std::vector<uint8_t>& out, uint64_t value, size_t width)
{
    // The low byte comes first, mirroring Reader::number: 0x1234 at width 2 gives 34 12.
    for (size_t i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

QRMPMessage* libraryMessageFrom(const uint8_t* data, size_t size)
{
    QRMPMessage* message = nullptr;
    if (QRMPMessageCreate(&message) != 0)
        return nullptr;
    Reader input(data, size);
    for (;;) {
        uint64_t typeByte;
        std::string name;
        // Reading stops at the first field the input cannot complete. Fields set before it stay,
        // and an empty input gives a message with no fields.
        if (!input.number(1, typeByte) || !input.text(1, name))
            break;
        // Type byte b picks library type b % 10 + 1, so 0 and 10 both give type 1; inputOf writes
        // type - 1 to land back on the same type.
        const QRMPFieldType type = static_cast<QRMPFieldType>(typeByte % typeCount + 1);
        uint64_t number = 0;
        std::string text;
        if (!(type == QRMP_FIELD_STR ? input.text(widthOf(type), text) : input.number(widthOf(type), number)))
            break;
        setField(message, type, name.c_str(), number, text);
    }
    return message;
}

std::vector<uint8_t> inputOf(const std::vector<InputField>& fields)
{
    std::vector<uint8_t> out;
    for (const InputField& field : fields) {
        out.push_back(static_cast<uint8_t>(field.type - 1));
        // The name's length must fit in one byte and a text's length in two, or the prefix wraps
        // and the bytes no longer read back as these fields.
        out.push_back(static_cast<uint8_t>(field.name.size()));
        out.insert(out.end(), field.name.begin(), field.name.end());
        if (field.type == QRMP_FIELD_STR) {
            appendNumber(out, field.text.size(), widthOf(field.type));
            out.insert(out.end(), field.text.begin(), field.text.end());
        } else {
            appendNumber(out, static_cast<uint64_t>(field.number), widthOf(field.type));
        }
    }
    return out;
}

} // namespace fuzzing
