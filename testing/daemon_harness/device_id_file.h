#pragma once
// What a started daemon finds at "/mnt/flash/sysfile/id", the one file it
// reads outside its work folder.

#include <string>

namespace daemon_harness {

struct DeviceIdFile {
    enum class Kind {
        Content,    // a file holding content, byte for byte
        Missing,    // no file at all
        Unreadable, // opens but every read fails
    };

    Kind kind = Kind::Missing;
    std::string content;

    static DeviceIdFile withContent(std::string bytes) { return {Kind::Content, std::move(bytes)}; }
    static DeviceIdFile missing() { return {Kind::Missing, {}}; }
    // A folder in the file's place: file modes cannot make a file unreadable
    // for root, and the daemon under test runs as root in its namespace.
    static DeviceIdFile unreadable() { return {Kind::Unreadable, {}}; }
};

} // namespace daemon_harness
