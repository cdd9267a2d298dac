/*
 * Renders nodes and messages as one-line text by recursing through the tree. describe(Node)
 * switches on the node's kind: structs go through appendFields, which calls back into describe for
 * each child, and lists recurse element by element. describe(Message) adds the class name from the
 * message table and lifts an integer key 0 out as ref=N, telling appendFields to skip that key.
 */
#include "testing/fleet_sim/message_text.h"

#include <cstdio>

#include "testing/fleet_sim/message_table.h"

namespace fleetsim {

namespace {

// Three chars hold two hex digits and the terminator; a uint8_t never needs more than ff.
std::string hexByte(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

// Escapes byte by byte, so a multi-byte character comes out as one \xNN per byte, and control
// bytes such as newline become \x0a.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const uint8_t byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x" + hexByte(byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Keys come in the order keys() returns them; the separator stays empty until a field is printed,
// so a skipped key 0 leaves no stray comma.
void appendFields(const Node& container, bool skipKeyZero, std::string& out) {
    out += "{";
    const char* separator = "";
    for (uint8_t key : container.keys()) {
        if (skipKeyZero && key == 0) {
            continue;
        }
        out += separator + std::to_string(key) + ": " + describe(container.at(key));
        separator = ", ";
    }
    out += "}";
}

} // namespace

std::string describe(const Node& node) {
    switch (node.kind()) {
    case NodeKind::Null: return "null";
    case NodeKind::Bool: return node.asBool() ? "true" : "false";
    case NodeKind::Integer: return std::to_string(node.asInteger());
    case NodeKind::String: return quoted(node.asString());
    case NodeKind::ByteArray: {
        std::string out = "<";
        for (size_t i = 0; i < node.asBytes().size(); ++i) {
            out += (i ? " " : "") + hexByte(node.asBytes()[i]);
        }
        return out + ">";
    }
    case NodeKind::Struct: {
        std::string out;
        appendFields(node, false, out);
        return out;
    }
    case NodeKind::List: {
        std::string out = "[";
        for (size_t i = 0; i < node.size(); ++i) {
            out += (i ? ", " : "") + describe(node.element(i));
        }
        return out + "]";
    }
    }
    // Reached only for a kind value outside the enum, since every case returns.
    return "?";
}

std::string describe(const Message& message) {
    const char* name = messageName(message.id());
    // An id with no name prints as two hex bytes, high byte first: 0x1423 gives 0x1423.
    std::string out = name ? name : "0x" + hexByte(message.id() >> 8) + hexByte(message.id() & 0xFF);
    // A key 0 of any other kind, such as null, stays among the ordinary fields.
    const bool hasReference = message.has(0) && message.at(0).kind() == NodeKind::Integer;
    if (hasReference) {
        out += " ref=" + std::to_string(message.at(0).asInteger());
    }
    out += " ";
    appendFields(message.body(), hasReference, out);
    return out;
}

} // namespace fleetsim
