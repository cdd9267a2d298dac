// A message from the navigation UI as the message-passing library delivers
// it (input format: library_message_input.h), through the envelope and the
// parse of whichever class its "MessageID" names.

#include "fuzz/local_message_target.h"
#include "local_messaging/navigation_ui/jivora_directory.h"
#include "local_messaging/navigation_ui/jivora_message.h"
#include "local_messaging/navigation_ui/protocol_handler.h"

namespace {

class AnyUiMessage : public jivora::IJivoraProtocolHandler {
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::decodeLocalMessage<jivora::AJivoraMessage, AnyUiMessage>(jivora::JivoraDirectory::instance(), data,
                                                                        size);
    return 0;
}
