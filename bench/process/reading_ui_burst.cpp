#include "bench/process/reading_ui_burst.h"

#include "testing/daemon_rig/peer_messages.h"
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

    // Timed to the daemon's answers, every one of them: the server's
    // acknowledgements of the answers come behind the whole burst, and none
    // is dropped while they wait.
    size_t scanned = rig.server().received().size();
    size_t answers = 0;
    const auto answered = [&] {
        const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
        for (; scanned < received.size(); ++scanned)
            answers += received[scanned].message && received[scanned].message->id() == ids::EchoResponse;
        return answers;
    };
    // An answer that waits behind others is stored before its request's
    // acknowledgement leaves.
    daemon_harness::RenameCounter saves(rig.folder().path());
    const auto echoStart = Clock::now();
    for (uint32_t i = 0; i < burst; ++i) {
        fleetsim::Message echo(ids::EchoRequest);
        echo.setReference(firstReference + burst + i).set(1, Node::integer(i));
        rig.server().send(echo, true);
    }
    readUntil(rig, [&] { return answered() >= burst; }, "the echoes' answers");
    result.echoes = Clock::now() - echoStart;
    result.echoSaves = saves.count("message-queue");

    // The baseline: echo answers from the server, which want nothing back
    // but the daemon's acknowledgement.
    const uint32_t acknowledgedBefore = rig.server().acknowledgedByDevice();
    const auto answersStart = Clock::now();
    for (uint32_t i = 0; i < burst; ++i) {
        fleetsim::Message answer(ids::EchoResponse);
        answer.setReference(firstReference + 2 * burst + i).set(1, Node::integer(i));
        rig.server().send(answer, true);
    }
    readUntil(rig, [&] { return rig.server().acknowledgedByDevice() >= acknowledgedBefore + burst; },
              "the echo answers' acknowledgements");
    result.echoAnswers = Clock::now() - answersStart;
    return result;
}

} // namespace bench_process
