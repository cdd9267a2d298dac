// One application message from the fleet server, the payload of a data unit:
// decoded into its node tree, dumped as text, turned into its typed message
// and dispatched.
//
// The node encoding has more than one form for a value (long counts, wide
// integers, repeated keys), so a decoded tree need not write back to the
// received bytes; but what it writes must read back to a tree that writes the
// same bytes again. A typed message that may also be sent is written out too.

#include "fleet_server/kavrin_message.h"
#include "fleet_server/message.h"
#include "fleet_server/message_dump.h"
#include "fleet_server/protocol_handler.h"
#include "fuzz/fuzz_check.h"
#include "runtime/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace {

// Overrides nothing: every message reaches an empty handle overload.
class AnyMessage : public kavrin::IKavrinProtocolHandler {
};

bool sameBytes(const Buffer& a, const Buffer& b)
{
    return a.length() == b.length() && (a.length() == 0 || std::memcmp(a.data(), b.data(), a.length()) == 0);
}

void checkReencoding(const kavrin::Message& message)
{
    Buffer first(0, 200);
    message.toBuffer(first);
    kavrin::Message reread;
    reread.fromBuffer(first);
    Buffer second(0, 200);
    reread.toBuffer(second);
    fuzzing::require(sameBytes(first, second), "a written message reads back to the same message");
}

void checkTyped(const kavrin::Message& message)
{
    boost::shared_ptr<kavrin::AKavrinMessage> typed;
    try {
        typed = kavrin::AKavrinMessage::fromMessage(message);
    } catch (const ParseException&) {
        return;
    }
    AnyMessage handler;
    typed->accept(handler);
    try {
        kavrin::Message out;
        typed->toMessage(out);
        Buffer bytes(0, 200);
        out.toBuffer(bytes);
    } catch (const SerializeException&) {
        // A class that only the server sends, or one whose required field
        // was absent on receipt.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Buffer payload(0, 200);
    payload.append(data, static_cast<uint32_t>(size));
    kavrin::Message message;
    try {
        message.fromBuffer(payload);
    } catch (const ParseException&) {
        return 0;
    }
    std::ostringstream dump;
    dump << message;
    checkReencoding(message);
    checkTyped(message);
    return 0;
}
