/*
 * Implements the binary archive. Integers are written little-endian byte by byte whatever the host
 * order, and doubles as their 64-bit pattern. The 2-byte header of a type (version, flags) is
 * written or read only on the type's first use in an archive, and the registry remembers it.
 * Concrete archives supply write and read; the data-channel ones throw unless every byte is moved.
 * A file id is its text followed by byte 4, checked byte by byte.
 */
#include "runtime/archive.h"

#include "runtime/data_channel.h"
#include "runtime/exceptions.h"

#include <cstring>
#include <stdexcept>

namespace szn {

bool AArchive::isRegistered(detail::TypeKey type) const
{
    return registry_.count(type) != 0;
}

void AArchive::enter(detail::TypeKey type, TypeHeader header)
{
    registry_.emplace(type, header);
}

uint16_t AArchive::storedVersion(detail::TypeKey type) const
{
    const auto entry = registry_.find(type);
    if (entry == registry_.end())
        throw InvalidOperationException("type not in archive");
    // Version in the low byte, flags in the high byte: version 1 with flags 2 gives 0x0201.
    return static_cast<uint16_t>(entry->second.version | entry->second.flags << 8);
}

void AOutputArchive::writeHeaderOnce(detail::TypeKey type, uint8_t version)
{
    if (isRegistered(type))
        return;
    // Registered before writing, so a later save of the same type skips the header; output
    // archives always store flags 0.
    enter(type, {version, 0});
    const uint8_t header[2] = {version, 0};
    write(header, sizeof header);
}

void AOutputArchive::writeLittleEndian(uint64_t value, unsigned size)
{
    uint8_t bytes[8];
    // Least significant byte first: 0x12345678 with size 4 gives 78 56 34 12.
    for (unsigned i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    write(bytes, size);
}

void AOutputArchive::writeUInt8(uint8_t value) { writeLittleEndian(value, 1); }
void AOutputArchive::writeInt8(int8_t value) { writeLittleEndian(static_cast<uint8_t>(value), 1); }
void AOutputArchive::writeBool(bool value) { writeLittleEndian(value ? 1 : 0, 1); }
void AOutputArchive::writeUInt16(uint16_t value) { writeLittleEndian(value, 2); }
void AOutputArchive::writeInt16(int16_t value) { writeLittleEndian(static_cast<uint16_t>(value), 2); }
void AOutputArchive::writeUInt32(uint32_t value) { writeLittleEndian(value, 4); }
void AOutputArchive::writeInt32(int32_t value) { writeLittleEndian(static_cast<uint32_t>(value), 4); }
void AOutputArchive::writeUInt64(uint64_t value) { writeLittleEndian(value, 8); }
void AOutputArchive::writeInt64(int64_t value) { writeLittleEndian(static_cast<uint64_t>(value), 8); }

void AOutputArchive::writeDouble(double value)
{
    static_assert(sizeof(double) == 8, "IEEE 754 binary64");
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeLittleEndian(bits, 8);
}

void AInputArchive::readHeaderOnce(detail::TypeKey type)
{
    if (isRegistered(type))
        return;
    uint8_t header[2];
    read(header, sizeof header);
    // Kept so that storedVersion can report the stored header to loaders.
    enter(type, {header[0], header[1]});
}

uint64_t AInputArchive::readLittleEndian(unsigned size)
{
    uint8_t bytes[8];
    read(bytes, size);
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

uint8_t AInputArchive::readUInt8() { return static_cast<uint8_t>(readLittleEndian(1)); }
int8_t AInputArchive::readInt8() { return static_cast<int8_t>(readUInt8()); }
bool AInputArchive::readBool() { return readUInt8() != 0; }
uint16_t AInputArchive::readUInt16() { return static_cast<uint16_t>(readLittleEndian(2)); }
int16_t AInputArchive::readInt16() { return static_cast<int16_t>(readUInt16()); }
uint32_t AInputArchive::readUInt32() { return static_cast<uint32_t>(readLittleEndian(4)); }
// The signed cast restores negative values: FFFFFFFF reads as -1.
int32_t AInputArchive::readInt32() { return static_cast<int32_t>(readUInt32()); }
uint64_t AInputArchive::readUInt64() { return readLittleEndian(8); }
int64_t AInputArchive::readInt64() { return static_cast<int64_t>(readUInt64()); }

double AInputArchive::readDouble()
{
    const uint64_t bits = readUInt64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void AddressSerializer::save(AOutputArchive& archive, const io::Address& address)
{
    // An address is archived as its text.
    archive.save(address.toString());
}

void AddressSerializer::load(AInputArchive& archive, io::Address& address)
{
    std::string text;
    archive.load(text);
    // Stored text that is malformed throws ParseException from parse.
    address = io::Address::parse(text);
}

void DataChannelOutputArchive::write(const void* data, unsigned size)
{
    // A short write counts as a failure, not a partial success.
    if (channel_.write(data, static_cast<int>(size)) != static_cast<int>(size))
        throw std::runtime_error("cannot write all bytes");
}

void DataChannelInputArchive::read(void* data, unsigned size)
{
    if (channel_.read(data, static_cast<int>(size)) != static_cast<int>(size))
        throw std::runtime_error("cannot read all bytes");
}

void writeFileId(AOutputArchive& archive, const std::string& id)
{
    // readFileId expects exactly these bytes: the id, then byte 4.
    const std::string stored = id + '\x04';
    archive.write(stored.data(), static_cast<unsigned>(stored.size()));
}

void readFileId(AInputArchive& archive, const std::string& id)
{
    const std::string expected = id + '\x04';
    for (const char wanted : expected) {
        char byte;
        archive.read(&byte, 1);
        // Stops at the first mismatching byte; a short read throws from read instead.
        if (byte != wanted)
            throw ParseException("invalid file id");
    }
}

} // namespace szn
