/*
 * Builds the argument list that runs a program through unshare in a private mount namespace, where
 * a fixed shell script mounts a tmpfs over /mnt, lays out the identifier file and then runs the
 * program in its own place. findUnshare supplies the tool's path for the first word.
 */
#include "testing/daemon_harness/launch_command.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace daemon_harness {

namespace {

// $1 is how to provide the identifier, $2 where its content comes from, the
// rest the program's words. Mount, mkdir and cp report their own failure on
// standard error.
std::string setupScript()
{
    // Every set-up step ends the shell with this status on failure, so the caller can tell set-up
    // failures from the program's own status.
    const std::string orFail = " || exit " + std::to_string(setupFailedStatus);
    // A kind other than content or unreadable matches no case and leaves no id file. shift 2 drops
    // the kind and source, so "$@" is the emulator, the program and its arguments.
    return "mount -t tmpfs -o mode=0755 qrvd-test /mnt" + orFail + "\n"
           "mkdir -p /mnt/flash/sysfile" + orFail + "\n"
           "case \"$1\" in\n"
           "content) cp -- \"$2\" /mnt/flash/sysfile/id" + orFail + " ;;\n"
           "unreadable) mkdir /mnt/flash/sysfile/id" + orFail + " ;;\n"
           "esac\n"
           "shift 2\n"
           "exec \"$@\"\n";
}

// Missing maps to a word the script's case ignores; returning after the switch also covers any
// other value.
const char* idWord(DeviceIdFile::Kind kind)
{
    switch (kind) {
    case DeviceIdFile::Kind::Content:
        return "content";
    case DeviceIdFile::Kind::Unreadable:
        return "unreadable";
    case DeviceIdFile::Kind::Missing:
        break;
    }
    return "missing";
}

} // namespace

std::vector<std::string> launchCommand(const std::string& unshare, bool asRoot, DeviceIdFile::Kind idKind,
                                       const std::string& idSource, const Program& program,
                                       const std::vector<std::string>& arguments)
{
    // "qrvd-test-setup" becomes $0, so the kind word is $1 and idSource $2; idSource is passed
    // even when unused.
    std::vector<std::string> words{unshare, asRoot ? "-m" : "-rm", "--propagation", "private",
                                   "/bin/sh", "-c", setupScript(), "qrvd-test-setup", idWord(idKind), idSource};
    words.insert(words.end(), program.emulator.begin(), program.emulator.end());
    words.push_back(program.path);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::string findUnshare()
{
    // PATH entries are tried in order and empty ones skipped; for "/opt/bin::/usr/bin" the
    // candidates are /opt/bin/unshare then /usr/bin/unshare.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/unshare";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/unshare";
}

} // namespace daemon_harness
