/*
 * Measures how many database and message-queue saves the daemon makes while the UI's power events
 * become power reports that the server acknowledges. A power-report configuration goes first, and
 * its acknowledgement is awaited. The rig is then pumped for 100 ms so that the configuration's
 * own save falls before the RenameCounter starts on the work folder. Events go out in batches of
 * batch, and each batch is awaited until the server holds that many new reports.
 * referenceSavesReason turns the resulting counts into the table's text.
 */
#include "bench/process/reference_saves.h"

#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_harness/rename_counter.h"

#include <chrono>
#include <stdexcept>

namespace bench_process {

namespace {

namespace ids = fleetsim::ids;

// Power events the UI sends before it waits for their reports: the UI link's
// queues stay far from their bounds.
constexpr uint32_t batch = 50;

} // namespace

ReferenceSaves measureReferenceSaves(daemon_e2e::StartUpRig& rig, uint32_t reports)
{
    fleetsim::FleetServer& server = rig.server();
    const size_t acknowledgedConfigurations = server.messages(ids::ConfigurationAckMsg).size();
    server.send(daemon_e2e::powerReportConfiguration(4713).setReference(4713), true);
    rig.expectServerMessages(ids::ConfigurationAckMsg, acknowledgedConfigurations + 1);
    // Each batch gets three step timeouts to show its reports.
    const auto timeout = daemon_e2e::stepTimeout * 3;
    // The configuration's own save is over once its acknowledgement is out.
    rig.pumpAll(std::chrono::milliseconds(100));

    daemon_harness::RenameCounter saves(rig.folder().path());
    const size_t before = server.messages(ids::PowerReportMsg).size();
    // Toggling makes every event a change of power, so each one should yield a report. For
    // example, reports 120 goes out as batches of 50, 50 and 20, with sent reaching 50, 100 and
    // 120.
    bool on = false;
    for (uint32_t sent = 0; sent < reports;) {
        for (uint32_t i = 0; i < batch && sent < reports; ++i, ++sent) {
            on = !on;
            rig.sendToUi(daemon_e2e::powerEvent(on));
        }
        // The condition counts from before, so reports stored before the counter started do not
        // satisfy it.
        if (!rig.pumpUntil([&] { return server.messages(ids::PowerReportMsg).size() >= before + sent; }, timeout))
            throw std::runtime_error("the power reports did not arrive");
    }
    ReferenceSaves result;
    result.reports = reports;
    result.databaseSaves = saves.count("database");
    result.queueSaves = saves.count("message-queue");
    return result;
}

std::string referenceSavesReason(const ReferenceSaves& saves)
{
    return std::to_string(saves.reports) + " power reports from the UI, each acknowledged by the server; the stored "
           "reference runs a block of 64 ahead of those handed out and is saved when a block is used up, before a "
           "message carrying the next block's first reference leaves, and both files are saved once the window of "
           "32 holds that many acknowledged reports the queue file still has (" +
           std::to_string(saves.queueSaves) +
           " saves of the message queue with them); the save timer's saves of the power going off are counted too";
}

} // namespace bench_process
