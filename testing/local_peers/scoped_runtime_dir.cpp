/*
 * Makes a fresh folder under /tmp, points QRMP_RUNTIME_DIR at it and remembers any earlier value.
 * The destructor puts the variable back or unsets it, then deletes the folder tree, ignoring
 * removal errors.
 */
#include "testing/local_peers/scoped_runtime_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace local_peers {

ScopedRuntimeDir::ScopedRuntimeDir()
{
    // mkdtemp makes the folder with mode 0700, as the library wants it.
    std::string pattern = "/tmp/qrmp-test-XXXXXX";
    // mkdtemp rewrites the six X characters in place, so it needs a writable, zero-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a runtime folder under /tmp");
    path_ = name.data();
    if (const char* previous = std::getenv("QRMP_RUNTIME_DIR"))
        previous_ = previous;
    ::setenv("QRMP_RUNTIME_DIR", path_.c_str(), 1);
}

ScopedRuntimeDir::~ScopedRuntimeDir()
{
    if (previous_)
        ::setenv("QRMP_RUNTIME_DIR", previous_->c_str(), 1);
    else
        ::unsetenv("QRMP_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace local_peers
