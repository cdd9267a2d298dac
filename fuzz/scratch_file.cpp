/*
 * Gives each process one temporary folder, made by mkdtemp on first use under TMPDIR or /tmp and
 * removed at exit, and reads and writes whole files in it.
 */
#include "fuzz/scratch_file.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fuzzing {
namespace {

std::string folder;

void removeFolder()
{
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // Entries are unlinked one level deep, without recursion, before the folder itself is
            // removed.
            if (name != "." && name != "..")
                ::unlink((folder + "/" + name).c_str());
        }
        ::closedir(listing);
    }
    ::rmdir(folder.c_str());
}

const std::string& scratchFolder()
{
    if (folder.empty()) {
        const char* base = ::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qrvd-fuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, which is why pattern is a writable string.
        if (::mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("cannot create the scratch folder " + pattern);
        folder = pattern;
        // Removal is registered only once, since folder is no longer empty on later calls.
        std::atexit(removeFolder);
    }
    return folder;
}

} // namespace

std::string scratchPath(const std::string& name)
{
    return scratchFolder() + "/" + name;
}

void writeScratchFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string readScratchFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace fuzzing
