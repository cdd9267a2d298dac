#pragma once
// Mount namespaces of this process's own, so that a test can mount what it
// needs without touching the machine's mounts: as root a mount namespace
// alone, otherwise inside a user namespace that maps the caller to root
// there. A daemon started afterwards gets a copy of the namespace, mounts
// included.

#include "runtime/non_copyable.h"

#include <string>

namespace daemon_e2e {

// Nothing mounted from here on shows in the machine's namespace. Entered
// once per process; later calls do nothing. Throws std::system_error when
// the namespace cannot be had. Must be called while the process has one
// thread.
void enterPrivateMountNamespace();

// The private namespace with a memory file system over /mnt that holds the
// device identifier file, so that a controller can be built in-process.
void enterDeviceNamespace(const std::string& deviceId);

// A memory file system over an existing folder, in the private namespace
// (entered if need be); unmounted when the object goes. Making it read-only
// changes the file system itself, so a daemon started before sees it
// read-only too: storage that fails under a running daemon. options are
// tmpfs's mount options: "nr_inodes=" and "size=" make a small one.
class MemoryFolder : public NonCopyable {
public:
    explicit MemoryFolder(const std::string& path, const std::string& options = "mode=0755");
    ~MemoryFolder();

    void makeReadOnly();

private:
    std::string path_;
};

} // namespace daemon_e2e
