/*
 * Gives the process a mount namespace of its own, once, and builds test mounts inside it: a tmpfs
 * over /mnt holding a device id file, and tmpfs folders that can later be remounted read-only.
 * enterPrivateMountNamespace is the shared first step, and every other entry point calls it. Every
 * failure goes through check, which throws std::system_error with errno.
 */
#include "testing/daemon_rig/device_namespace.h"

#include <cerrno>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace daemon_e2e {

namespace {

// errno must still hold the failing call's value when this runs, so no other call may come
// between.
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
    // The state is checked after close, so a failed open, write or final flush all throw.
    check(static_cast<bool>(file), "writing " + path);
}

} // namespace

void enterPrivateMountNamespace()
{
    // The flag is process-wide and makes every later call return at once.
    static bool entered = false;
    if (entered)
        return;
    // These are read before unsharing, because in a new user namespace they read as unmapped until
    // the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        check(::unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
    } else {
        check(::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // The group map may only be written once setgroups is denied.
        writeText("/proc/self/setgroups", "deny");
        // This maps root inside to the caller's id outside, one id wide; for example, uid 1000
        // gives "0 1000 1".
        writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // MS_REC takes every mount under / along, so later mounts stay out of any peer group /
    // belonged to.
    check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making / private");
    // The flag is set only after every step has succeeded.
    entered = true;
}

void enterDeviceNamespace(const std::string& deviceId)
{
    enterPrivateMountNamespace();
    check(::mount("qrvd-test", "/mnt", "tmpfs", 0, "mode=0755") == 0, "mounting a tmpfs over /mnt");
    // The tmpfs is fresh, so both directories are created anew; a later call mounts another tmpfs
    // on top.
    check(::mkdir("/mnt/flash", 0755) == 0 && ::mkdir("/mnt/flash/sysfile", 0755) == 0, "mkdir /mnt/flash/sysfile");
    writeText("/mnt/flash/sysfile/id", deviceId);
}

MemoryFolder::MemoryFolder(const std::string& path, const std::string& options) : path_(path)
{
    enterPrivateMountNamespace();
    check(::mount("qrvd-test-data", path_.c_str(), "tmpfs", 0, options.c_str()) == 0,
          "mounting a tmpfs over " + path_);
}

MemoryFolder::~MemoryFolder()
{
    // Lazily, so that nothing left open in it keeps it; a daemon started
    // meanwhile has a copy of its own, which goes with its namespace.
    ::umount2(path_.c_str(), MNT_DETACH);
}

void MemoryFolder::makeReadOnly()
{
    check(::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
          "remounting " + path_ + " read-only");
}

} // namespace daemon_e2e
