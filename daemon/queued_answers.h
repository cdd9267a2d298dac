#pragma once
// Which messages in the send queue answer a message of the server's. The
// queue file keeps no origin, so a loaded queue is told apart by the
// messages themselves: an answer never takes a place of the device's own.

#include "runtime/buffer.h"

namespace application {

// The encoded message answers one the server sent: an order's or a text
// message's "received" or "dropped", a configuration's acknowledgement, the
// echo, debug and position answers, an error report. False for anything else
// and for what does not decode.
bool isAnswerToServer(const Buffer& encoded);

} // namespace application
