#pragma once
// The two files qrvd saved, each as a hexadecimal dump with a line saying
// how it is laid out.

#include "testing/daemon_harness/work_folder.h"

#include <ostream>

namespace daemon_e2e {

void showSavedFiles(std::ostream& out, const daemon_harness::WorkFolder& folder);

} // namespace daemon_e2e
