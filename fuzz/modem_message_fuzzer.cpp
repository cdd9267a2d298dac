// A message from the modem manager as the message-passing library delivers
// it (input format: library_message_input.h), through the envelope and the
// parse of whichever class its "MessageID" names.

#include "fuzz/local_message_target.h"
#include "local_messaging/modem_manager/pexal_directory.h"
#include "local_messaging/modem_manager/pexal_message.h"
#include "local_messaging/modem_manager/protocol_handler.h"

namespace {

class AnyModemMessage : public pexal::IPexalProtocolHandler {
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::decodeLocalMessage<pexal::APexalMessage, AnyModemMessage>(pexal::PexalDirectory::instance(), data,
                                                                         size);
    return 0;
}
