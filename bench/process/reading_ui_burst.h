#pragma once
// A burst of server text messages to a navigation UI that reads all the
// time, beside a burst of as many server messages that the daemon answers to
// the server alone, its UI link unused, and one of as many that it neither
// answers nor stores.

#include "bench/process/loopback.h"
#include "testing/daemon_rig/start_up_rig.h"

#include <cstddef>
#include <cstdint>

namespace bench_process {

struct ReadingUiBurst {
    // From the server's first send until the UI has every text's
    // TextMessageReceivedEvent.
    Nanoseconds toUi{};
    size_t textEvents = 0;
    // Inbox listings that the UI was sent meanwhile: each is a catch-up.
    size_t catchUps = 0;
    // From the first send until the server has every echo acknowledged.
    Nanoseconds echoes{};
    // The saves of the echoes' answers that waited behind others.
    size_t echoSaves = 0;
    // The same for as many echo answers from the server: nothing to answer,
    // nothing to store.
    Nanoseconds echoAnswers{};
};

// burst messages of each kind, their references counted on from
// firstReference; the rig is logged in and its UI and server idle.
ReadingUiBurst measureReadingUiBurst(daemon_e2e::StartUpRig& rig, uint32_t burst, uint32_t firstReference);

} // namespace bench_process
