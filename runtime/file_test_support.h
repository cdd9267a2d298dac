/*
 * Gives each test a fresh folder under /tmp made by mkdtemp and builds paths inside it. On
 * destruction it unlinks every entry that names() lists, then removes the folder. Free helpers
 * read, write and stat whole files.
 */
#pragma once
// A folder of its own for each file test, removed with everything in it.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_files {

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char pattern[] = "/tmp/qrvd_model_XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~TemporaryFolder()
    {
        for (const std::string& name : names())
            unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return path + "/" + name; }

    // The entries, without "." and "..".
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        if (DIR* folder = opendir(path.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                // readdir also lists the folder's own entry and its parent's; skipping them keeps
                // names() to what the test made, so an ElementsAre check can match it exactly.
                if (name != "." && name != "..")
                    found.push_back(name);
            }
            closedir(folder);
        }
        return found;
    }

    std::string path;
};

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to the end as raw bytes; a file that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline unsigned permissions(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    // Keeps the permission bits along with setuid, setgid and sticky; a failed stat leaves the
    // zeroed status, so the result is 0.
    return status.st_mode & 07777;
}

} // namespace testing_files
