#pragma once
// The start tries a save at each data path with a file of a name of its own
// (data_file_path.h: "<path>.t" and six letters, renamed to that and "r"); a
// start killed meanwhile leaves it. The next start removes such files, with
// the data folders' lock held, so that they are never those of a qrvd that
// runs on the same files.

#include <string>

namespace application {

// Removes every file of path's folder named as the trial's files of path
// are. Throws std::runtime_error "cannot save at \"<file>\": <reason>" for a
// file that cannot be removed, or a folder that cannot be read.
void removeTrialLeftovers(const std::string& path);

// The name mkostemp(3) makes the trial's file of path from, and what the
// trial appends to that name when it renames the file.
std::string trialFileTemplate(const std::string& path);
extern const char* const trialRenameSuffix;

// Whether name, in the folder of a data file named base, is one of the
// trial's files of it.
bool isTrialFileName(const std::string& name, const std::string& base);

} // namespace application
