#pragma once
// Counts the files renamed into place in one folder, which is how the daemon
// saves its data files, by watching the folder with inotify: seen from
// outside the process, without a hook in the daemon, and without missing a
// save however quickly saves follow each other. Asked so, it counts the
// files created instead: the temporary files of saves, failed ones included.

#include "runtime/non_copyable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace daemon_harness {

class RenameCounter : public NonCopyable {
public:
    enum class Counted { Renames, Creations };

    // Counts from now on. Throws std::system_error when the folder cannot be
    // watched.
    explicit RenameCounter(const std::string& folder, Counted counted = Counted::Renames);
    ~RenameCounter();

    // Renames onto folder/name (or creations of it) so far. Throws std::runtime_error when the
    // kernel dropped events, as the count would then be too low.
    size_t count(const std::string& name);
    // Forgets the counts so far.
    void reset();

private:
    void takeEvents();

    int descriptor_ = -1;
    uint32_t counted_ = 0;
    std::map<std::string, size_t> counts_;
};

} // namespace daemon_harness
