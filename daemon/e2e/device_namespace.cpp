/*
 * Enters a mount namespace of its own (inside a new user namespace unless running as root), mounts
 * an empty tmpfs over /mnt and writes the device id to /mnt/flash/sysfile/id; each failing step
 * throws with errno and the step's name.
 */
#include "daemon/e2e/device_namespace.h"

#include <cerrno>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace daemon_e2e {

namespace {

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream file(path);
    file << text;
    file.close();
    // Closing before the check makes a failed flush show in the stream state.
    check(static_cast<bool>(file), "writing " + path);
}

} // namespace

void enterDeviceNamespace(const std::string& deviceId)
{
    // Read before unshare: inside the new user namespace the ids stay unmapped until the maps are
    // written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        check(::unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
    } else {
        check(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // The group map may only be written once setgroups is denied.
        writeText("/proc/self/setgroups", "deny");
        // Maps id 0 inside to the caller alone, e.g. uid 1000 gives "0 1000 1".
        writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Nothing mounted from here on may show in the machine's namespace.
    check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making / private");
    check(::mount("qrvd-test", "/mnt", "tmpfs", 0, "mode=0755") == 0, "mounting a tmpfs over /mnt");
    // Both mkdir calls succeed only because the fresh tmpfs is empty.
    check(::mkdir("/mnt/flash", 0755) == 0 && ::mkdir("/mnt/flash/sysfile", 0755) == 0, "mkdir /mnt/flash/sysfile");
    writeText("/mnt/flash/sysfile/id", deviceId);
}

} // namespace daemon_e2e
