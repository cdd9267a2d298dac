#include "daemon/e2e/demo_walk.h"

#include "daemon/e2e/demo_legend.h"
#include "daemon/e2e/demo_saved_files.h"
#include "testing/daemon_rig/start_up_rig.h"

#include <stdexcept>

namespace daemon_e2e {

namespace {

using fleetsim::Node;

const char* const deviceId = "QRV-DEMO-1";

// The links in the order the steps bring them up.
enum class Link { NavigationUi, ModemManager, FleetServer };

Link linkOf(const std::string& line)
{
    if (line.find("modem manager") != std::string::npos)
        return Link::ModemManager;
    if (line.find("navigation UI") != std::string::npos)
        return Link::NavigationUi;
    return Link::FleetServer; // the simulated server's own lines
}

// While one step waits, the rig reads every link, so a link's first messages
// can arrive before the step about that link begins: qrvd opens the modem
// manager's link as soon as the UI has answered its handshake, while the
// UI's step still waits for qrvd's requests to the UI. Such lines wait for
// the heading of their link's step.
class StepLog {
public:
    explicit StepLog(std::ostream& out) : out_(out) {}

    void line(const std::string& text)
    {
        if (linkOf(text) > current_)
            held_.push_back(text);
        else
            out_ << text << "\n";
    }

    // A step that is about link, and any earlier one.
    void step(const std::string& title, Link link)
    {
        current_ = link;
        out_ << "\n== " << title << "\n";
        std::vector<std::string> later;
        for (const std::string& text : held_) {
            if (linkOf(text) > current_)
                later.push_back(text);
            else
                out_ << text << "\n";
        }
        held_.swap(later);
    }

private:
    std::ostream& out_;
    Link current_ = Link::NavigationUi;
    std::vector<std::string> held_;
};

// The UI hears that the unit is activated: the start-up is over.
void awaitActivated(StartUpRig& rig)
{
    constexpr int64_t activated = 4;
    int64_t state = 0;
    while (state != activated)
        state = number(rig.expectUiMessage(ui::activationState), "State");
}

// An order that asks to be accepted, with a destination and a second step
// the driver may select (steps 1 and 2 allowed).
fleetsim::Message demoOrder()
{
    Node position = Node::structure();
    position.set(1, Node::integer(53550000)).set(2, Node::integer(9993000));
    Node destination = Node::structure();
    destination.set(1, position).set(2, Node::string("Depot North, gate 3"));
    return serverOrder(DemoJob::orderId, true)
        .set(4, Node::string("Deliver 12 pallets"))
        .set(5, Node::integer(0x3))
        .set(6, destination);
}

// The server's and the driver's side of the job, each step waiting for what
// it causes before the next begins.
class Job {
public:
    Job(StartUpRig& rig, StepLog& log) : rig_(rig), log_(log) {}

    // The server sends the message with acknowledgement and the next
    // reference (the activation answer took 1); qrvd acknowledges it.
    void serverSends(const fleetsim::Message& message)
    {
        lastSent_ = message;
        lastSent_.setReference(++reference_);
        deliver(lastSent_);
    }

    // The server sends its last message once more, under its reference, as
    // after an acknowledgement that got lost; qrvd knows it for a repeat and
    // only acknowledges it. That acknowledgement is the barrier of the stop:
    // the server's own acknowledgements went ahead of the copy on the link,
    // so qrvd has read them all. Repeated while qrvd sent something new
    // meanwhile, so that at the end the server has acknowledged everything
    // and qrvd has taken it out of its queue.
    void serverSendsAgain()
    {
        size_t sent = 0;
        do {
            sent = rig_.server().count(fleetsim::PduType::DataAck);
            deliver(lastSent_);
        } while (rig_.server().count(fleetsim::PduType::DataAck) != sent);
    }

    // The driver's action; qrvd must carry it out.
    void driverDoes(PeerMessage action)
    {
        action.setUint32("ActionId", ++actionId_);
        rig_.sendToUi(action);
        const PeerMessage acknowledge = rig_.expectUiMessage(ui::acknowledge);
        if (number(acknowledge, "ActionId") != actionId_ || number(acknowledge, "Error") != 1)
            throw std::runtime_error("qrvd did not carry out the driver's " + describeUiMessage(action));
    }

    // qrvd reports the order's or the text message's new state to the server.
    void serverHears(bool order, int64_t state)
    {
        const uint16_t id = order ? ids::OrderWorkflowMsg : ids::TextMessageWorkflowMsg;
        size_t& heard = order ? orderStates_ : textStates_;
        const std::vector<fleetsim::Message> received = rig_.expectServerMessages(id, ++heard);
        const WorkflowAnswer answer = workflowAnswers({received[heard - 1]}, order).front();
        const WorkflowAnswer expected{order ? DemoJob::orderId : DemoJob::textId, state};
        if (!(answer == expected))
            throw std::runtime_error("qrvd reported state " + std::to_string(answer.state) + " of " +
                                     std::to_string(answer.id) + " instead of " + std::to_string(state));
    }

    void run()
    {
        log_.step("fleet server sends order " + std::to_string(DemoJob::orderId) +
                      ", which asks to be accepted; qrvd reports it received",
                  Link::FleetServer);
        serverSends(demoOrder());
        rig_.expectUiMessage(ui::orderReceived);
        serverHears(true, 0);

        log_.step("fleet server sends text message " + std::to_string(DemoJob::textId) + "; qrvd reports it received",
                  Link::FleetServer);
        serverSends(serverText(DemoJob::textId, "Please call the depot before you arrive"));
        rig_.expectUiMessage(ui::textMessageReceived);
        serverHears(false, 0);

        const struct {
            const char* title;
            PeerMessage action;
            int64_t reported; // the state qrvd reports to the server
        } orderSteps[] = {
            {"the driver opens the order: read", orderAction(ui::markReadOrder), 1},
            {"the driver accepts it", orderAction(ui::acceptOrder), 2},
            {"the driver starts it", orderAction(ui::startOrder), 11},
            {"the driver selects its second step", orderAction(ui::changeActiveState).setUint32("NewActiveState", 2),
             12},
            {"the driver completes it", orderAction(ui::completeOrder), 7},
        };
        for (const auto& step : orderSteps) {
            log_.step(step.title, Link::FleetServer);
            driverDoes(step.action);
            rig_.expectUiMessage(ui::orderModified);
            serverHears(true, step.reported);
        }

        log_.step("the driver reads the text message", Link::FleetServer);
        driverDoes(uiAction(ui::markReadTextMessage, 0).setUint32("MsgId", DemoJob::textId));
        serverHears(false, 1);
        rig_.expectUiMessage(ui::textMessageModified);

        log_.step("the driver answers it", Link::FleetServer);
        driverDoes(uiAction(ui::sendTextMessage, 0).setStr("Text", DemoJob::answer));
        const std::vector<fleetsim::Message> texts = rig_.expectServerMessages(ids::DVTextMessageMsg, 1);
        if (texts.front().at(1).asString() != DemoJob::answer)
            throw std::runtime_error("the server received another text than the driver's answer");

        log_.step("fleet server sends text message " + std::to_string(DemoJob::textId) +
                      " once more under its reference: qrvd only acknowledges the repeat, and so has read every "
                      "acknowledgement before it",
                  Link::FleetServer);
        serverSendsAgain();
    }

private:
    void deliver(const fleetsim::Message& numbered)
    {
        fleetsim::FleetServer& server = rig_.server();
        const uint32_t acknowledged = server.acknowledgedByDevice();
        server.send(numbered, true);
        if (!rig_.pumpUntil([&] { return server.acknowledgedByDevice() > acknowledged; }))
            throw std::runtime_error("qrvd did not acknowledge the server's message " +
                                     std::to_string(numbered.id()));
    }

    static PeerMessage orderAction(int8_t id) { return uiAction(id, 0).setUint32("OrderId", DemoJob::orderId); }

    StartUpRig& rig_;
    StepLog& log_;
    uint32_t reference_ = 1;
    fleetsim::Message lastSent_{0};
    uint32_t actionId_ = 100;
    size_t orderStates_ = 0;
    size_t textStates_ = 0;
};

} // namespace

DemoRun walkTheJob(const daemon_harness::Program& qrvd, std::ostream& out)
{
    StepLog log(out);
    StartUpRig rig(qrvd, [&log](const std::string& line) { log.line(line); });
    rig.start(deviceId);
    showCommandLine(out, rig.daemon().commandLine(), rig.folder(), deviceId);
    showLegend(out);

    log.step("navigation UI connects and answers the handshake", Link::NavigationUi);
    rig.connectUi();
    log.step("modem manager: notification mask, status, SIM, LUP, server list, connection mode, data connection",
             Link::ModemManager);
    rig.setUpModem();
    log.step("fleet server: connection, login, activation request and answer, login message", Link::FleetServer);
    rig.activate();
    awaitActivated(rig);

    Job(rig, log).run();

    log.step("SIGTERM", Link::FleetServer);
    DemoRun run{rig.stop(), {}, {}};
    // qrvd has closed its end: the server's read shows how.
    rig.pumpUntil([&] { return !rig.server().connected(); });
    run.serverReceived = rig.server().messages();
    run.messageQueue = rig.folder().messageQueueBytes();
    out << "qrvd " << run.status.describe() << "\n";
    log.step("what the fleet server heard of the job", Link::FleetServer);
    showJobReport(out, run.serverReceived);
    log.step("what qrvd saved", Link::FleetServer);
    showSavedFiles(out, rig.folder());
    return run;
}

} // namespace daemon_e2e
