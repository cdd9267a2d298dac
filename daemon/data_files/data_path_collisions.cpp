/*
 * Lists every file a start writes at: each data file's own path, its save's temporary path, and
 * the lock file when given. Every pair from different options is compared by final name and by the
 * device and inode of the folder. The first pair that meets throws, naming the option paths of
 * both in list order.
 */
#include "daemon/data_files/data_path_collisions.h"

#include "daemon/data_files/data_file_path.h"

#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace application {

namespace {

// One name a start writes at, and the option it comes from.
struct Written {
    std::string option;
    std::string optionPath;
    // Empty for the option's own file, else what its save writes besides.
    std::string derived;

    const std::string& path() const { return derived.empty() ? optionPath : derived; }
};

std::string nameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cheap name test goes first. The folders then count as one by device and inode, so a
// symlinked or dotted folder matches; when either cannot be stated the paths are compared as text.
bool sameFile(const std::string& one, const std::string& other)
{
    if (nameOf(one) != nameOf(other))
        return false;
    struct stat oneFolder {};
    struct stat otherFolder {};
    if (::stat(folderOf(one).c_str(), &oneFolder) == -1 || ::stat(folderOf(other).c_str(), &otherFolder) == -1)
        return one == other;
    return oneFolder.st_dev == otherFolder.st_dev && oneFolder.st_ino == otherFolder.st_ino;
}

std::string quoted(const Written& file)
{
    return file.option + " \"" + file.optionPath + "\"";
}

[[noreturn]] void collide(const Written& one, const Written& other)
{
    const std::string both = quoted(one) + " and " + quoted(other);
    if (one.derived.empty() && other.derived.empty())
        throw std::runtime_error(both + " name the same file");
    const Written& temporary = one.derived.empty() ? other : one;
    throw std::runtime_error(both + " collide: a save of " + temporary.option + " writes \"" + temporary.derived +
                             "\"");
}

} // namespace

void checkDataPathsApart(const std::string& database, const std::string& messageQueue,
                         const std::string& lockFile)
{
    std::vector<Written> written{{"--db", database, ""},
                                 {"--db", database, io::temporaryPathOf(database)},
                                 {"--mq", messageQueue, ""},
                                 {"--mq", messageQueue, io::temporaryPathOf(messageQueue)}};
    if (!lockFile.empty())
        written.push_back({"--lockfile", lockFile, ""});
    // Pairs of one option are skipped, as a file and its own temporary never collide. With --db x
    // and --mq x, the pair of both own files comes before the pair of both temporaries, so the
    // message says they name the same file.
    for (size_t i = 0; i < written.size(); ++i)
        for (size_t j = i + 1; j < written.size(); ++j)
            if (written[i].option != written[j].option && sameFile(written[i].path(), written[j].path()))
                collide(written[i], written[j]);
}

} // namespace application
