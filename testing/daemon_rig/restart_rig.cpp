#include "testing/daemon_rig/restart_rig.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace daemon_e2e {

RestartRig::RestartRig(daemon_harness::Program program, const std::string& deviceId)
    : deviceId_(deviceId), rig_(std::move(program))
{
    ::setenv("QRVD_TEST_KILL_AT_RENAME", trigger().c_str(), 1);
}

RestartRig::~RestartRig()
{
    ::unsetenv("QRVD_TEST_KILL_AT_RENAME");
}

void RestartRig::startActivated()
{
    rig_.start(deviceId_);
    rig_.startUp();
}

std::vector<PeerMessage> RestartRig::restartOffline()
{
    const size_t from = uiReceived().size();
    rig_.start(deviceId_);
    rig_.connectUi();
    // The whole inbox, then the features: their event comes after the last
    // of the inbox.
    sendAction(uiAction(ui::requestAllItems, 0));
    sendAction(uiAction(ui::requestFeaturesInfo, 0));
    if (!rig_.pumpUntil([&] { return countOf(uiReceived(), ui::featuresInfo, from) > 0; }))
        throw std::runtime_error("the restarted daemon did not answer the UI");
    return std::vector<PeerMessage>(uiReceived().begin() + static_cast<std::ptrdiff_t>(from), uiReceived().end());
}

void RestartRig::bringLinkUp()
{
    const size_t logins = rig_.server().messages(ids::LoginMsg).size();
    rig_.setUpModem();
    rig_.expectServerMessages(ids::LoginMsg, logins + 1);
}

uint32_t RestartRig::serverSends(fleetsim::Message message)
{
    rig_.server().send(message.setReference(++reference_), true);
    return reference_;
}

void RestartRig::settle()
{
    fleetsim::Message echo(ids::EchoRequest);
    echo.set(1, fleetsim::Node::integer(reference_ + 1));
    const size_t before = rig_.server().messages(ids::EchoResponse).size();
    serverSends(echo);
    rig_.expectServerMessages(ids::EchoResponse, before + 1);
}

uint32_t RestartRig::sendAction(PeerMessage action)
{
    rig_.sendToUi(action.setUint32("ActionId", ++actionId_));
    return actionId_;
}

int64_t RestartRig::perform(PeerMessage action)
{
    const uint32_t id = sendAction(action);
    int64_t error = -1;
    const bool answered = rig_.pumpUntil([&] {
        for (const PeerMessage& message : messagesOf(uiReceived(), ui::acknowledge))
            if (number(message, "ActionId") == id)
                error = number(message, "Error");
        return error != -1;
    });
    if (!answered)
        throw std::runtime_error("no acknowledgement of " + action.toText());
    return error;
}

void RestartRig::killNow()
{
    rig_.daemon().signal(SIGKILL);
    awaitExit();
}

void RestartRig::killAtRename(uint32_t count)
{
    daemon_harness::writeFileBytes(trigger(), std::to_string(count));
}

bool RestartRig::killedInsideASave()
{
    using daemon_harness::isRegularFile;
    const daemon_harness::WorkFolder& folder = rig_.folder();
    return awaitExit() == daemon_harness::ExitStatus::killed(SIGKILL) && !isRegularFile(trigger()) &&
           (isRegularFile(folder.database() + ".tmp") || isRegularFile(folder.messageQueue() + ".tmp"));
}

daemon_harness::ExitStatus RestartRig::awaitExit()
{
    const std::optional<daemon_harness::ExitStatus> status = rig_.daemon().waitForExit(stepTimeout);
    if (!status)
        throw std::runtime_error("the daemon did not end");
    return *status;
}

} // namespace daemon_e2e
