#pragma once
// The body of the two local-link targets: a library message built from the
// input goes through the envelope, the protocol's directory and the class's
// parse, and a message that decodes is dispatched and, where its class may be
// sent as well, written out again.

#include "fuzz/fuzz_check.h"
#include "fuzz/library_message_input.h"
#include "local_messaging/qrmp/directory.h"
#include "local_messaging/qrmp/local_message.h"
#include "local_messaging/qrmp/message.h"
#include "runtime/exceptions.h"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// ProtocolBase is the protocol's message base, Handler a handler of it that
// overrides nothing.
template <class ProtocolBase, class Handler>
void decodeLocalMessage(const qrmp::Directory& directory, const uint8_t* data, size_t size)
{
    QRMPMessage* handle = libraryMessageFrom(data, size);
    if (handle == nullptr)
        return;
    qrmp::Message received;
    received.attach(handle);

    boost::shared_ptr<qrmp::AMessage> decoded;
    try {
        decoded = qrmp::AMessage::decode(directory, received);
    } catch (const ParseException&) {
        return;
    }
    const boost::shared_ptr<ProtocolBase> typed = boost::dynamic_pointer_cast<ProtocolBase>(decoded);
    require(typed != nullptr, "the directory creates only messages of its protocol");
    Handler handler;
    typed->accept(handler);
    try {
        qrmp::Message written;
        qrmp::AMessage::encode(*typed, written);
    } catch (const SerializeException&) {
        // A class that the daemon only receives.
    }
}

} // namespace fuzzing
