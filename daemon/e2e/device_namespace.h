#pragma once
// A mount namespace of this process's own with a memory file system over
// /mnt that holds the device identifier file, so that a controller can be
// built in-process without touching the machine's /mnt: as root a mount
// namespace alone, otherwise inside a user namespace that maps the caller to
// root there.

#include <string>

namespace daemon_e2e {

// Throws std::system_error when the namespace, the mount or the file cannot
// be had. Must be called while the process has one thread.
void enterDeviceNamespace(const std::string& deviceId);

} // namespace daemon_e2e
