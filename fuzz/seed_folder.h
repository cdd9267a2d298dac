/*
 * Names and writes seed files in <base>/<target>, creating both folders when the SeedFolder is
 * built.
 */
#pragma once
// Where a seed writer puts the seeds of one target: <base>/<target>/<name>.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzzing {

inline void makeFolder(const std::string& path)
{
    // An existing folder is accepted, so the writers can run again over the same base.
    if (::mkdir(path.c_str(), 0700) == -1 && errno != EEXIST)
        throw std::runtime_error("cannot create " + path);
}

class SeedFolder {
public:
    SeedFolder(const std::string& base, const std::string& target) : path_(base + "/" + target)
    {
        // base is made first because mkdir makes only one level; the parent of base must already
        // exist.
        makeFolder(base);
        makeFolder(path_);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A file that could not be opened also fails here.
        if (!out.flush())
            throw std::runtime_error("cannot write " + file(name));
    }

private:
    std::string path_;
};

} // namespace fuzzing
