#pragma once
// What the demo's lines mean: the command line qrvd is started with, the
// legend of the numbers the lines carry, and the job as the fleet server
// heard it, its states named.

#include "testing/daemon_harness/work_folder.h"
#include "testing/fleet_sim/node.h"

#include <ostream>
#include <string>
#include <vector>

namespace daemon_e2e {

// The words qrvd is started with, as a shell would take them, and the
// surroundings the harness gives it.
void showCommandLine(std::ostream& out, const std::vector<std::string>& words,
                     const daemon_harness::WorkFolder& folder, const std::string& deviceId);

// How to read the lines, and the numbers on each link.
void showLegend(std::ostream& out);

// Per order and text message, the states qrvd reported, in order; then the
// driver's texts.
void showJobReport(std::ostream& out, const std::vector<fleetsim::Message>& serverReceived);

} // namespace daemon_e2e
