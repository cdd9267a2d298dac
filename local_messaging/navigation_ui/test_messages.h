#pragma once
// What the navigation-UI tests share: library messages as the UI sees them
// (ordered, typed fields, from the peers' library), and the envelope's two
// directions through the protocol's directory.

#include "local_messaging/navigation_ui/jivora_directory.h"
#include "local_messaging/qrmp/local_message.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/exceptions.h"
#include "testing/local_peers/peer_message.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace jivora_test {

using local_peers::FieldType;
using local_peers::PeerField;
using local_peers::PeerMessage;

inline const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::Int8: return "Int8";
    case FieldType::Uint8: return "Uint8";
    case FieldType::Int16: return "Int16";
    case FieldType::Uint16: return "Uint16";
    case FieldType::Int32: return "Int32";
    case FieldType::Uint32: return "Uint32";
    case FieldType::Long64: return "Long64";
    case FieldType::Bool: return "Bool";
    case FieldType::Chr: return "Chr";
    case FieldType::Str: return "Str";
    }
    return "?";
}

// One line per field, in order: name, library type and value. Two messages
// are equal exactly when their descriptions are, and a failed comparison
// shows which field differs.
inline std::string described(const PeerMessage& message)
{
    std::string out;
    for (const PeerField& field : message.fields()) {
        out += field.name + ' ' + typeName(field.type) + ' ';
        out += field.type == FieldType::Str ? '"' + field.text + '"' : std::to_string(field.number);
        out += '\n';
    }
    return out;
}

// The message followed by the fields of a record as its constructor leaves
// it, written under the record's usual prefix.
inline PeerMessage withDefaultOrder(PeerMessage message)
{
    return message.setUint32("Order_Id", 0)
        .setUint32("Order_Type", 1)
        .setUint32("Order_State", 0)
        .setUint32("Order_RecvAt", 0)
        .setUint32("Order_LMT", 0)
        .setUint32("Order_AS", 0)
        .setUint32("Order_AAS", 0)
        .setInt32("Order_Dest_Lat", 0)
        .setInt32("Order_Dest_Long", 0)
        .setUint32("Order_PA", 0)
        .setStr("Order_Num", "")
        .setStr("Order_Text", "")
        .setStr("Order_TN", "")
        .setStr("Order_DestDesc", "");
}

inline PeerMessage withDefaultText(PeerMessage message)
{
    return message.setUint32("Msg_Id", 0).setBool("Msg_Read", false).setStr("Msg_Text", "");
}

inline PeerMessage withDefaultStatus(PeerMessage message)
{
    return message.setUint32("Status_Id", 0).setUint32("Status_Type", 2).setStr("Status_Text", "");
}

inline PeerMessage encoded(const qrmp::AMessage& message)
{
    qrmp::Message target;
    qrmp::AMessage::encode(message, target);
    return PeerMessage::fromLibrary(*target.handle());
}

inline boost::shared_ptr<qrmp::AMessage> decoded(const PeerMessage& wire)
{
    qrmp::Message message;
    message.attach(wire.toLibrary().release());
    return qrmp::AMessage::decode(jivora::JivoraDirectory::instance(), message);
}

// The text of the ParseException that decoding the message throws; a
// message that decodes fails the test.
inline std::string decodeFailure(const PeerMessage& wire)
{
    try {
        decoded(wire);
    } catch (const ParseException& failure) {
        return failure.what();
    }
    ADD_FAILURE() << "decoded without failure:\n" << described(wire);
    return "";
}

inline void append(PeerMessage& message, const PeerField& field)
{
    const std::string& name = field.name;
    switch (field.type) {
    case FieldType::Int8: message.setInt8(name, static_cast<int8_t>(field.number)); break;
    case FieldType::Uint8: message.setUint8(name, static_cast<uint8_t>(field.number)); break;
    case FieldType::Int16: message.setInt16(name, static_cast<int16_t>(field.number)); break;
    case FieldType::Uint16: message.setUint16(name, static_cast<uint16_t>(field.number)); break;
    case FieldType::Int32: message.setInt32(name, static_cast<int32_t>(field.number)); break;
    case FieldType::Uint32: message.setUint32(name, static_cast<uint32_t>(field.number)); break;
    case FieldType::Long64: message.setLong64(name, field.number); break;
    case FieldType::Bool: message.setBool(name, field.number != 0); break;
    case FieldType::Chr: message.setChr(name, static_cast<char>(field.number)); break;
    case FieldType::Str: message.setStr(name, field.text); break;
    }
}

// The same message with one field left out.
inline PeerMessage without(const PeerMessage& wire, const std::string& name)
{
    PeerMessage result;
    for (const PeerField& field : wire.fields()) {
        if (field.name != name)
            append(result, field);
    }
    return result;
}

// The same message with one field, same name and place, of another library
// type: a number that fits it, or a text for a number.
inline PeerMessage retyped(const PeerMessage& wire, const std::string& name, FieldType type)
{
    PeerMessage result;
    for (PeerField field : wire.fields()) {
        if (field.name == name) {
            field.type = type;
            field.number = 1;
            field.text = "1";
        }
        append(result, field);
    }
    return result;
}

} // namespace jivora_test
