#pragma once
// Binary archives of the daemon's data files.
//
// Encoding: fixed-width numbers least significant byte first (so the device
// and a development machine read each other's files); a string as a 32-bit
// length and its bytes; a container as a 32-bit count and its elements. Before
// the first value of each serializer type in an archive comes that type's
// two-byte header: its version, then 0. Raw writes carry no header.
//
// A record that stores itself:
//
//   class Stop {
//   public:
//       static constexpr uint8_t archiveVersion = 1;   // Stop's header: 01 00
//
//       void save(szn::AOutputArchive& archive) const
//       {
//           archive.writeBool(visited);                 // 1 byte, no header
//           archive.writeInt32(arrival);                // 4 bytes, no header
//           archive.save(position);                     // Position's header once, then Position::save
//           archive.save(name);                         // string header 01 00 once, length, bytes
//           archive.saveWith<Servers>(servers);         // 00 00 once, count, the addresses
//       }
//       void load(szn::AInputArchive& archive)
//       {
//           visited = archive.readBool();
//           arrival = archive.readInt32();
//           archive.load(position);
//           archive.load(name);
//           archive.loadWith<Servers>(servers);
//       }
//
//   private:
//       using Servers = szn::ContainerSerializer<std::vector<io::Address>, szn::AddressSerializer>;
//       ...
//   };
//
// archive.save(stop) writes Stop's header before the first Stop of the archive
// and then calls stop.Stop::save(archive); archive.load(stop) reads the header
// where the save wrote it, then calls stop.Stop::load(archive). The call names
// the static type and is not virtual, so a derived record stores its base part
// with the base's own header through archive.save(static_cast<const Base&>(*this)).
// archive.storedVersion<Stop>() gives the header read for Stop.

#include "runtime/address.h"
#include "runtime/non_copyable.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

namespace io {
class IDataChannel;
}

namespace szn {

class AOutputArchive;
class AInputArchive;

namespace detail {
// The serializer that save and load use for a value of type T.
template <class T, class = void>
struct SerializerFor;

// A type's identity in the registry: the address of a variable that exists
// once per type, writable so that no linker merges two of them.
// (std::type_index orders types inconsistently on the device's toolchain when
// some of them are local to a translation unit.)
using TypeKey = const void*;
template <class T>
struct TypeTag {
    static inline char tag = 0;
};
template <class T>
TypeKey typeKey()
{
    return &TypeTag<T>::tag;
}
} // namespace detail

// Keeps the header of every type met so far, so that it goes into (or is
// expected from) the archive once.
class AArchive : public NonCopyable {
public:
    virtual ~AArchive() = default;

    // The header recorded for T as one 16-bit number, version byte first.
    // InvalidOperationException when no T has been loaded or saved yet.
    template <class T>
    uint16_t storedVersion() const
    {
        return storedVersion(detail::typeKey<typename detail::SerializerFor<T>::type>());
    }

protected:
    AArchive() = default;

    struct TypeHeader {
        uint8_t version;
        uint8_t flags;
    };
    bool isRegistered(detail::TypeKey type) const;
    void enter(detail::TypeKey type, TypeHeader header);

private:
    uint16_t storedVersion(detail::TypeKey type) const;

    std::map<detail::TypeKey, TypeHeader> registry_;
};

class AOutputArchive : public virtual AArchive {
public:
    // Writes all size bytes or throws.
    virtual void write(const void* data, unsigned size) = 0;

    void writeUInt8(uint8_t value);
    void writeInt8(int8_t value);
    // One byte, 0 or 1.
    void writeBool(bool value);
    void writeUInt16(uint16_t value);
    void writeInt16(int16_t value);
    void writeUInt32(uint32_t value);
    void writeInt32(int32_t value);
    void writeUInt64(uint64_t value);
    void writeInt64(int64_t value);
    // The 8 bytes of the IEEE 754 binary64 value.
    void writeDouble(double value);

    // Through the serializer of T: unsigned int, std::string, io::Address or
    // a class with archiveVersion, save and load.
    template <class T>
    void save(const T& value)
    {
        saveWith<typename detail::SerializerFor<T>::type>(value);
    }

    // Through the given serializer, with that serializer's header.
    template <class Serializer, class T>
    void saveWith(const T& value)
    {
        writeHeaderOnce(detail::typeKey<Serializer>(), Serializer::version);
        Serializer::save(*this, value);
    }

protected:
    AOutputArchive() = default;

private:
    void writeHeaderOnce(detail::TypeKey type, uint8_t version);
    void writeLittleEndian(uint64_t value, unsigned size);
};

class AInputArchive : public virtual AArchive {
public:
    // Reads exactly size bytes or throws.
    virtual void read(void* data, unsigned size) = 0;

    uint8_t readUInt8();
    int8_t readInt8();
    // Any byte other than 0 is true.
    bool readBool();
    uint16_t readUInt16();
    int16_t readInt16();
    uint32_t readUInt32();
    int32_t readInt32();
    uint64_t readUInt64();
    int64_t readInt64();
    double readDouble();

    template <class T>
    void load(T& value)
    {
        loadWith<typename detail::SerializerFor<T>::type>(value);
    }

    // The header read is recorded, not compared: a reader that cares asks
    // storedVersion.
    template <class Serializer, class T>
    void loadWith(T& value)
    {
        readHeaderOnce(detail::typeKey<Serializer>());
        Serializer::load(*this, value);
    }

protected:
    AInputArchive() = default;

private:
    void readHeaderOnce(detail::TypeKey type);
    uint64_t readLittleEndian(unsigned size);
};

// A serializer is a type with a version and static save and load; each one is
// a type of its own in the header rule.

// A value stored by its own serializer, behind a header of version 0; for
// unsigned int, 4 raw bytes.
template <class T>
struct DefaultSerializer {
    static constexpr uint8_t version = 0;
    static void save(AOutputArchive& archive, const T& value) { archive.save(value); }
    static void load(AInputArchive& archive, T& value) { archive.load(value); }
};

template <>
struct DefaultSerializer<unsigned int> {
    static_assert(sizeof(unsigned int) == 4, "stored as 4 bytes");
    static constexpr uint8_t version = 0;
    static void save(AOutputArchive& archive, unsigned int value) { archive.writeUInt32(value); }
    static void load(AInputArchive& archive, unsigned int& value) { value = archive.readUInt32(); }
};

// The element count, then every element through ElementSerializer. Loading
// empties the container and appends each element as it is read, so a damaged
// count fails at the end of the data instead of reserving memory for it. The
// container needs size, clear, push_back and iteration in storage order.
template <class Container, class ElementSerializer>
struct ContainerSerializer {
    static constexpr uint8_t version = 0;

    static void save(AOutputArchive& archive, const Container& container)
    {
        archive.writeUInt32(static_cast<uint32_t>(container.size()));
        for (const auto& element : container)
            archive.saveWith<ElementSerializer>(element);
    }

    static void load(AInputArchive& archive, Container& container)
    {
        const uint32_t count = archive.readUInt32();
        container.clear();
        for (uint32_t i = 0; i < count; ++i) {
            typename Container::value_type element{};
            archive.loadWith<ElementSerializer>(element);
            container.push_back(std::move(element));
        }
    }
};

// The length as 4 bytes, then the bytes without terminator. Loading takes the
// bytes in pieces as they arrive, for the same reason as the container.
template <class String>
struct BasicStringSerializer {
    static_assert(sizeof(typename String::value_type) == 1, "strings of bytes");
    static constexpr uint8_t version = 1;
    static constexpr uint32_t pieceSize = 2048;

    static void save(AOutputArchive& archive, const String& text)
    {
        archive.writeUInt32(static_cast<uint32_t>(text.size()));
        if (!text.empty())
            archive.write(text.data(), static_cast<unsigned>(text.size()));
    }

    static void load(AInputArchive& archive, String& text)
    {
        uint32_t remaining = archive.readUInt32();
        text.clear();
        typename String::value_type piece[pieceSize];
        while (remaining > 0) {
            const uint32_t size = remaining < pieceSize ? remaining : pieceSize;
            archive.read(piece, size);
            text.append(piece, size);
            remaining -= size;
        }
    }
};

// An address as its text form, stored as a string (which brings its own
// header before the first string of the archive).
struct AddressSerializer {
    static constexpr uint8_t version = 1;
    static void save(AOutputArchive& archive, const io::Address& address);
    // A text that is not an address throws ParseException "invalid address".
    static void load(AInputArchive& archive, io::Address& address);
};

namespace detail {

// A class stored by its own save and load, behind its own header.
template <class T>
struct ClassSerializer {
    static constexpr uint8_t version = T::archiveVersion;
    static void save(AOutputArchive& archive, const T& value) { value.T::save(archive); }
    static void load(AInputArchive& archive, T& value) { value.T::load(archive); }
};

template <class T, class>
struct SerializerFor {
    static_assert(sizeof(T) == 0,
                  "no serializer for this type: give it archiveVersion, save and load, "
                  "use saveWith, or write it raw");
};

template <>
struct SerializerFor<unsigned int> {
    using type = DefaultSerializer<unsigned int>;
};

template <>
struct SerializerFor<std::string> {
    using type = BasicStringSerializer<std::string>;
};

template <>
struct SerializerFor<io::Address> {
    using type = AddressSerializer;
};

template <class T>
struct SerializerFor<T, std::void_t<decltype(T::archiveVersion)>> {
    using type = ClassSerializer<T>;
};

} // namespace detail

// Each write is one write of the channel; a short count throws
// std::runtime_error "cannot write all bytes".
class DataChannelOutputArchive : public AOutputArchive {
public:
    explicit DataChannelOutputArchive(io::IDataChannel& channel) : channel_(channel) {}
    void write(const void* data, unsigned size) override;

private:
    io::IDataChannel& channel_;
};

// Each read is one read of the channel; a short count throws
// std::runtime_error "cannot read all bytes".
class DataChannelInputArchive : public AInputArchive {
public:
    explicit DataChannelInputArchive(io::IDataChannel& channel) : channel_(channel) {}
    void read(void* data, unsigned size) override;

private:
    io::IDataChannel& channel_;
};

// A file begins with its id and the byte 0x04, without length or header.
void writeFileId(AOutputArchive& archive, const std::string& id);
// Throws ParseException "invalid file id" at the first byte that differs.
void readFileId(AInputArchive& archive, const std::string& id);

} // namespace szn
