#pragma once
// What keeping the references of acknowledged messages unique across crashes
// costs in saves: reports that change nothing else the daemon must store
// before an acknowledgement, each acknowledged by the server.

#include "testing/daemon_rig/start_up_rig.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench_process {

struct ReferenceSaves {
    uint32_t reports = 0;
    // Files renamed into place while the reports went out.
    size_t databaseSaves = 0;
    size_t queueSaves = 0;
};

// The UI switches the power on and off, reports times, each change a power
// report that the server acknowledges; the rig is logged in. Throws
// std::runtime_error when the reports do not all arrive.
ReferenceSaves measureReferenceSaves(daemon_e2e::StartUpRig& rig, uint32_t reports);
// The table's reason for the figure.
std::string referenceSavesReason(const ReferenceSaves& saves);

} // namespace bench_process
