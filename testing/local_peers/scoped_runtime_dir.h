#pragma once
// A private runtime folder for the message-passing library while this object
// lives: a new folder under /tmp that QRMP_RUNTIME_DIR names, so that tests
// never meet each other's endpoints. Processes started meanwhile (the daemon
// under test) inherit it.

#include "runtime/non_copyable.h"

#include <optional>
#include <string>

namespace local_peers {

class ScopedRuntimeDir : public NonCopyable {
public:
    // Throws std::runtime_error when the folder cannot be made.
    ScopedRuntimeDir();
    // Removes the folder with everything in it and restores the variable.
    ~ScopedRuntimeDir();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

} // namespace local_peers
