#include "bench/process/reading_ui_burst.h"

#include "daemon/e2e/peer_messages.h"
#include "testing/daemon_harness/rename_counter.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_process {

namespace {

using Clock = std::chrono::steady_clock;
using daemon_e2e::countOf;
using fleetsim::Node;
namespace ids = fleetsim::ids;
namespace ui = local_peers::ui;

// The UI takes every message as soon as the library has it, the server
// reads on the way; the time until the condition holds.
Nanoseconds readUntil(daemon_e2e::StartUpRig& rig, const std::function<bool()>& condition, const char* what)
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(120);
    while (!condition()) {
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        rig.navigationUi().pump(std::chrono::milliseconds(1));
        rig.server().pump(0);
    }
    return Clock::now() - start;
}

} // namespace

ReadingUiBurst measureReadingUiBurst(daemon_e2e::StartUpRig& rig, uint32_t burst, uint32_t firstReference)
{
    ReadingUiBurst result;
    const std::vector<local_peers::PeerMessage>& toUi = rig.navigationUi().received();
    const size_t from = toUi.size();
    const auto sendStart = Clock::now();
    for (uint32_t i = 0; i < burst; ++i) {
        // Replacing the held ones: the inbox stays as full as it was.
        fleetsim::Message text = daemon_e2e::serverText(i % 25 + 1, "Reading " + std::to_string(i));
        rig.server().send(text.setReference(firstReference + i), true);
    }
    readUntil(rig, [&] { return countOf(toUi, ui::textMessageReceived, from) >= burst; }, "the burst's events");
    result.toUi = Clock::now() - sendStart;
    // The catch-up of a UI that fell behind would come after its loss.
    const auto settled = Clock::now() + std::chrono::milliseconds(300);
    readUntil(rig, [&] { return Clock::now() > settled; }, "the end of the burst");
    result.textEvents = countOf(toUi, ui::textMessageReceived, from);
    result.catchUps = countOf(toUi, ui::inboxInfo, from);

    // Timed to the daemon's acknowledgements, not its answers: the server's
    // acknowledgements of the answers come behind the whole burst, and the
    // daemon writes no more than 512 answers unacknowledged.
    const auto acknowledged = [&rig] { return rig.server().acknowledgedByDevice(); };
    // Each burst of messages of this id, timed to its acknowledgements.
    const auto timeBurst = [&](uint16_t id, uint32_t references, const char* what) {
        const uint32_t acknowledgedBefore = acknowledged();
        const auto start = Clock::now();
        for (uint32_t i = 0; i < burst; ++i) {
            fleetsim::Message message(id);
            message.setReference(references + i).set(1, Node::integer(i));
            rig.server().send(message, true);
        }
        readUntil(rig, [&] { return acknowledged() >= acknowledgedBefore + burst; }, what);
        return Nanoseconds(Clock::now() - start);
    };
    // An answer that waits behind others is stored before its request's
    // acknowledgement leaves.
    daemon_harness::RenameCounter saves(rig.folder().path());
    result.echoes = timeBurst(ids::EchoRequest, firstReference + burst, "the echoes' acknowledgements");
    result.echoSaves = saves.count("message-queue");
    result.echoAnswers = timeBurst(ids::EchoResponse, firstReference + 2 * burst, "the echo answers' acknowledgements");
    return result;
}

} // namespace bench_process
