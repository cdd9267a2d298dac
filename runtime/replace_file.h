#pragma once

#include "runtime/data_channel.h"

#include <functional>
#include <string>

namespace io {

// Replaces the file at path with what write puts into the channel it is
// given, so that a crash or a failed write never leaves a half-written file:
// the bytes go to "<path>.tmp" in the same folder (mode 0600), are flushed
// and, with sync, put on the storage; only then is the temporary file renamed
// over path and, with sync, the folder's entry put on the storage as well.
// Any failure up to the rename, of write included, throws and leaves the
// previous file as it was, the temporary file removed; a failure to sync the
// folder afterwards throws with the new file in place.
void replaceFile(const std::string& path, bool sync, const std::function<void(io::IDataChannel&)>& write);

} // namespace io
