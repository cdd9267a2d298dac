#pragma once
// The command line that starts a program in a mount namespace of its own,
// with a fresh tmpfs over /mnt holding only the device identifier file.
// The host's /mnt is never touched: the namespace's mounts do not propagate
// back. Test data never becomes shell text: the fixed script receives every
// path and argument as a positional parameter.

#include "testing/daemon_harness/device_id_file.h"
#include "testing/daemon_harness/program.h"

#include <string>
#include <vector>

namespace daemon_harness {

// Exit status of the namespace set-up when it fails, before the program runs.
constexpr int setupFailedStatus = 125;

// The words to hand to execv. unshare is the path of the unshare tool;
// asRoot chooses a plain mount namespace, otherwise a user namespace is
// made as well so that an ordinary user may mount. For Kind::Content the
// identifier is copied from idSource, a file the caller has written.
std::vector<std::string> launchCommand(const std::string& unshare, bool asRoot, DeviceIdFile::Kind idKind,
                                       const std::string& idSource, const Program& program,
                                       const std::vector<std::string>& arguments);

// The unshare tool found through PATH; /usr/bin/unshare when PATH has none.
std::string findUnshare();

} // namespace daemon_harness
