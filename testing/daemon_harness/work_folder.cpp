/*
 * Makes and tears down the per-test folder under /tmp, pointing QRMP_RUNTIME_DIR at its runtime
 * folder for the object's lifetime, and supplies byte-for-byte file helpers for tests. A
 * constructor that throws removes the half-made folder first, and the destructor restores the
 * environment and drops the clock file before removing the folder. The read and write helpers
 * retry on EINTR and keep errno across close, so the thrown error names the failing call.
 */
#include "testing/daemon_harness/work_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace daemon_harness {

namespace {

// errno is read at throw time, so callers must call this before anything else that can change
// errno.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::string makeTemporaryFolder()
{
    // mkdtemp replaces the six X's in place.
    std::string name = "/tmp/qrvd-test-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        fail("cannot make a work folder under /tmp");
    return name;
}

bool keptByEnvironment()
{
    // Set but empty does not keep the folder.
    const char* value = std::getenv(WorkFolder::keepVariable);
    return value != nullptr && value[0] != '\0';
}

} // namespace

// database_ and messageQueue_ are built from path_ in their default initializers, so path_ must
// stay declared before them.
WorkFolder::WorkFolder(bool keep) : path_(makeTemporaryFolder()), keep_(keep || keptByEnvironment())
{
    try {
        // mkdir applies the umask; chmod makes sure the library accepts it.
        if (::mkdir(runtimeDir().c_str(), 0700) != 0 || ::chmod(runtimeDir().c_str(), 0700) != 0)
            fail("cannot make " + runtimeDir());
        clock_ = std::make_unique<ClockOffsetFile>(file("clock-offset"));
    } catch (...) {
        // Removal errors are ignored so that the original exception is the one that leaves.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
    // The environment changes only after every step that can throw, so a failed construction
    // leaves QRMP_RUNTIME_DIR as it was; the earlier value is kept for the destructor to restore,
    // or to unset when there was none.
    if (const char* previous = std::getenv("QRMP_RUNTIME_DIR"))
        previousRuntimeDir_ = previous;
    ::setenv("QRMP_RUNTIME_DIR", runtimeDir().c_str(), 1);
}

WorkFolder::~WorkFolder()
{
    if (previousRuntimeDir_)
        ::setenv("QRMP_RUNTIME_DIR", previousRuntimeDir_->c_str(), 1);
    else
        ::unsetenv("QRMP_RUNTIME_DIR");
    // The clock file object goes before the folder holding its file is removed.
    clock_.reset();
    if (!keep_) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string WorkFolder::file(const std::string& name) const
{
    return path_ + "/" + name;
}

std::optional<std::vector<uint8_t>> WorkFolder::databaseBytes() const
{
    return readFileBytes(database());
}

std::optional<std::vector<uint8_t>> WorkFolder::messageQueueBytes() const
{
    return readFileBytes(messageQueue());
}

std::string WorkFolder::newRunName()
{
    // Pre-increment, so the first name is "run1".
    return "run" + std::to_string(++runs_);
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor == -1) {
        // Only a missing file means no content; any other open failure throws.
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot open " + path);
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got == -1 && errno == EINTR)
            continue;
        // Opening a folder succeeds and its read fails here, so a folder throws instead of reading
        // as empty.
        if (got == -1) {
            const int error = errno;
            ::close(descriptor);
            // close may overwrite errno, so the read error is put back for fail.
            errno = error;
            fail("cannot read " + path);
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(descriptor);
    return bytes;
}

std::string readFileText(const std::string& path)
{
    const auto bytes = readFileBytes(path);
    // An empty file and a missing one both give an empty text here.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

bool startsWith(const std::optional<std::vector<uint8_t>>& bytes, const std::string& text)
{
    // The size check keeps std::equal within the bytes: a file "abc" and text "abcd" give false.
    // An empty text matches any existing file.
    return bytes && bytes->size() >= text.size() && std::equal(text.begin(), text.end(), bytes->begin());
}

bool isRegularFile(const std::string& path)
{
    struct stat status {};
    // lstat looks at a link itself, so a link to a regular file gives false.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    // The mode applies only when the file is created; an existing file keeps its mode and is
    // truncated.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor == -1)
        fail("cannot create " + path);
    size_t done = 0;
    // Short writes are continued from where they stopped until every byte is out.
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written == -1 && errno == EINTR)
            continue;
        if (written == -1) {
            const int error = errno;
            ::close(descriptor);
            errno = error;
            fail("cannot write " + path);
        }
        done += static_cast<size_t>(written);
    }
    ::close(descriptor);
}

} // namespace daemon_harness
