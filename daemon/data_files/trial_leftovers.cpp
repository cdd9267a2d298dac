/*
 * Names the start's trial files beside a data file and removes those a killed start left. A trial
 * name is the path, ".t" and six mkostemp letters, with the rename suffix optional.
 * trialFileTemplate builds the mkostemp pattern, and isTrialFileName matches both forms.
 */
#include "daemon/data_files/trial_leftovers.h"

#include "daemon/data_files/save_failure.h"
#include "runtime/replace_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

namespace application {

namespace {

// mkostemp's part of the name.
constexpr size_t uniqueLetters = 6;
const char* const trialMark = ".t";

std::string baseOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const char* const trialRenameSuffix = "r";

std::string trialFileTemplate(const std::string& path)
{
    // For "/data/queue" this gives "/data/queue.tXXXXXX".
    return path + trialMark + std::string(uniqueLetters, 'X');
}

bool isTrialFileName(const std::string& name, const std::string& base)
{
    const std::string prefix = base + trialMark;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = name.substr(prefix.size());
    const std::string suffix = trialRenameSuffix;
    // Only six characters, or six followed by "r", can pass: "queue.tab12Cdr" matches, while
    // "queue.t" and "queue.tab12Cd.x" do not.
    const bool renamed = rest.size() == uniqueLetters + suffix.size() && rest.compare(uniqueLetters, suffix.size(), suffix) == 0;
    if (rest.size() != uniqueLetters && !renamed)
        return false;
    // Rejects names of the right length whose six places hold anything but letters or digits.
    for (size_t i = 0; i < uniqueLetters; ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i])))
            return false;
    return true;
}

void removeTrialLeftovers(const std::string& path)
{
    const std::string folder = io::folderOf(path);
    const std::string base = baseOf(path);
    std::vector<std::string> leftovers;
    {
        // Names are collected and the folder closed before any unlink, so the listing is never
        // read while its entries are being removed.
        const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), &::closedir);
        if (!entries)
            cannotSaveAt(path, errno);
        while (const dirent* entry = ::readdir(entries.get()))
            if (isTrialFileName(entry->d_name, base))
                leftovers.push_back(folder + "/" + entry->d_name);
    }
    // A file already gone (ENOENT) is not an error.
    for (const std::string& leftover : leftovers)
        if (::unlink(leftover.c_str()) == -1 && errno != ENOENT)
            cannotSaveAt(leftover, errno);
}

} // namespace application
