#pragma once
// Finds the fields a local message class reads, for seeds that reach past the
// first required field of every class: while recording, the seed writer
// answers each field read of the library itself (linked with -Wl,--wrap) with
// a value of the asked type and notes name and type.

#include "fuzz/library_message_input.h"
#include "local_messaging/qrmp/local_message.h"

#include <vector>

namespace fuzzing {

// The fields the message's parse reads, in order, each with the value 1 (a
// text "1"). A class that is never received reads none.
std::vector<InputField> fieldsReadBy(qrmp::AMessage& message);

} // namespace fuzzing
