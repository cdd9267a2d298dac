#pragma once
// Local message classes declare their fields once, as a table of (wire name,
// member) in wire order; the member's type selects the library type and its
// initialiser is the default. Shared code reads and writes such a table, so
// no class spells out its own parse or serialize:
//
//     class SetConnectionMode : public ... {
//     public:
//         uint32_t mode = 0;
//         static constexpr auto fields()
//         {
//             return qrmp::fieldTableAfter<ACommand>(qrmp::field("Mode", &SetConnectionMode::mode));
//         }
//     };

#include "local_messaging/qrmp/exceptions.h"
#include "local_messaging/qrmp/message.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

namespace qrmp {

// How a member type travels: the set and get of its library type. A protocol
// may specialise it for a type of its own (a record then receives the field's
// name as the prefix of its fields).
template <class T>
struct FieldCodec;

template <class T, auto set, auto get>
struct LibraryCodec {
    static void write(Message& message, const char* name, const T& value) { (message.*set)(name, value); }
    static void read(const Message& message, const char* name, T& value) { (message.*get)(name, value); }
};

template <> struct FieldCodec<int8_t> : LibraryCodec<int8_t, &Message::setInt8, &Message::getInt8> {};
template <> struct FieldCodec<uint8_t> : LibraryCodec<uint8_t, &Message::setUint8, &Message::getUint8> {};
template <> struct FieldCodec<int16_t> : LibraryCodec<int16_t, &Message::setInt16, &Message::getInt16> {};
template <> struct FieldCodec<uint16_t> : LibraryCodec<uint16_t, &Message::setUint16, &Message::getUint16> {};
template <> struct FieldCodec<int32_t> : LibraryCodec<int32_t, &Message::setInt32, &Message::getInt32> {};
template <> struct FieldCodec<uint32_t> : LibraryCodec<uint32_t, &Message::setUint32, &Message::getUint32> {};
template <> struct FieldCodec<int64_t> : LibraryCodec<int64_t, &Message::setLong64, &Message::getLong64> {};
template <> struct FieldCodec<bool> : LibraryCodec<bool, &Message::setBool, &Message::getBool> {};
template <> struct FieldCodec<char> : LibraryCodec<char, &Message::setChr, &Message::getChr> {};
template <> struct FieldCodec<std::string> : LibraryCodec<std::string, &Message::setStr, &Message::getStr> {};

enum class Presence : uint8_t {
    // A field that cannot be read fails the parse.
    Required,
    // An absent field (QRMPException<-1015>) gives the member its
    // value-initialised value (0, false, empty); any other failure still
    // fails the parse.
    Optional,
};

template <class Owner, class Member, class Codec>
struct Field {
    const char* name;
    Member Owner::*member;
    Presence presence;
};

// A field carried by the FieldCodec of its member's type, or by the codec
// given (a value that changes on its way to the wire).
template <class Codec = void, class Owner, class Member>
constexpr auto field(const char* name, Member Owner::*member, Presence presence = Presence::Required)
{
    using UsedCodec = std::conditional_t<std::is_void_v<Codec>, FieldCodec<Member>, Codec>;
    return Field<Owner, Member, UsedCodec>{name, member, presence};
}

template <class... Fields>
constexpr auto fieldTable(Fields... fields)
{
    return std::make_tuple(fields...);
}

// The base's fields first, then the class's own.
template <class Base, class... Fields>
constexpr auto fieldTableAfter(Fields... fields)
{
    return std::tuple_cat(Base::fields(), fieldTable(fields...));
}

// Wire names as declared. Fields written under a prefix use a naming of their
// own: a callable that composes the wire name from the declared one (the
// result is used before the next call).
struct DeclaredNames {
    const char* operator()(const char* name) const { return name; }
};

namespace detail {

template <class Owner, class Member, class Codec, class Object, class Names>
void writeField(const Field<Owner, Member, Codec>& field, const Object& object, Message& message, Names& names)
{
    Codec::write(message, names(field.name), object.*field.member);
}

template <class Owner, class Member, class Codec, class Object, class Names>
void readField(const Field<Owner, Member, Codec>& field, Object& object, const Message& message, Names& names)
{
    Member& member = object.*field.member;
    if (field.presence == Presence::Required) {
        Codec::read(message, names(field.name), member);
        return;
    }
    try {
        Codec::read(message, names(field.name), member);
    } catch (const QRMPException<QRMP_E_NO_SUCH_FIELD>&) {
        member = Member{};
    }
}

} // namespace detail

// Writes every field of the table in table order; the library's failure
// passes out.
template <class Table, class Object, class Names = DeclaredNames>
void writeFields(const Table& table, const Object& object, Message& message, Names names = Names())
{
    std::apply([&](const auto&... fields) { (detail::writeField(fields, object, message, names), ...); }, table);
}

// Reads every field of the table in table order; the first failure passes
// out, with the fields read before it already stored.
template <class Table, class Object, class Names = DeclaredNames>
void readFields(const Table& table, Object& object, const Message& message, Names names = Names())
{
    std::apply([&](const auto&... fields) { (detail::readField(fields, object, message, names), ...); }, table);
}

} // namespace qrmp
