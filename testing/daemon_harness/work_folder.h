#pragma once
// A private folder for one test of the daemon: its database and message-queue
// files, its lock file, the message-passing library's runtime folder, the
// clock-offset file and what each started process writes to standard output
// and error. Everything the daemon touches stays inside, so tests never meet
// each other's files or endpoints.

#include "runtime/non_copyable.h"
#include "testing/daemon_harness/clock_offset_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daemon_harness {

class WorkFolder : public NonCopyable {
public:
    // Environment variable that keeps every work folder after its test, for
    // looking at what a failing test left behind.
    static constexpr const char* keepVariable = "QRVD_KEEP_TEST_FOLDER";

    // Makes a new folder under /tmp. While the object lives, this process's
    // QRMP_RUNTIME_DIR names the folder's runtime folder, so that simulated
    // peers of the test meet the daemon's endpoints. keep (or keepVariable
    // set to anything but an empty text) leaves the folder in place at the
    // end. Throws std::system_error when the folder cannot be made.
    explicit WorkFolder(bool keep = false);
    // Removes the folder with everything in it, unless kept, and restores
    // QRMP_RUNTIME_DIR.
    ~WorkFolder();

    const std::string& path() const { return path_; }
    // path/name.
    std::string file(const std::string& name) const;

    // The data files the daemon is given: files of this folder unless a
    // test places one elsewhere (in a folder that does not exist, or on a
    // file system of its own). Only the paths change; nothing is created.
    std::string database() const { return database_; }
    std::string messageQueue() const { return messageQueue_; }
    void placeDatabase(const std::string& path) { database_ = path; }
    void placeMessageQueue(const std::string& path) { messageQueue_ = path; }
    // Not created here: the daemon creates it when told to use it.
    std::string lockFile() const { return file("lock"); }
    // Mode 0700, as the message-passing library insists on.
    std::string runtimeDir() const { return file("qrmp"); }
    ClockOffsetFile& clock() { return *clock_; }
    const ClockOffsetFile& clock() const { return *clock_; }

    // The content of the database and message-queue files; std::nullopt when
    // the file does not exist.
    std::optional<std::vector<uint8_t>> databaseBytes() const;
    std::optional<std::vector<uint8_t>> messageQueueBytes() const;

    // A name not used before in this folder, for the files of one started
    // process: "run1", "run2", ...
    std::string newRunName();

private:
    std::string path_;
    std::string database_ = file("database");
    std::string messageQueue_ = file("message-queue");
    bool keep_;
    std::optional<std::string> previousRuntimeDir_;
    std::unique_ptr<ClockOffsetFile> clock_;
    unsigned runs_ = 0;
};

// The bytes of the file at path; std::nullopt when it does not exist. Throws
// std::system_error for any other failure.
std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path);
// The same as text; an empty text when the file does not exist.
std::string readFileText(const std::string& path);
// Whether bytes read from a file begin with text; false for no file.
bool startsWith(const std::optional<std::vector<uint8_t>>& bytes, const std::string& text);
// Whether path itself, not followed if it is a link, is a regular file.
bool isRegularFile(const std::string& path);
// Writes bytes to path, replacing what it held. Throws std::system_error.
void writeFileBytes(const std::string& path, const std::string& bytes);

} // namespace daemon_harness
