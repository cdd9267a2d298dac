// A navigation UI that stops reading while the server sends a burst of text
// messages. The daemon must not hold every message for it: its memory stays
// within the bound on the UI's queues, and once the UI reads again what it
// shows is what the daemon holds, every order, text message and state, not a
// stream with holes.

#include "testing/daemon_rig/process_memory.h"
#include "testing/daemon_rig/protocol_numbers.h"
#include "testing/daemon_rig/start_up_rig.h"
#include "testing/daemon_harness/polling.h"
#include "testing/daemon_harness/program_under_test.h"
#include "testing/fleet_sim/node_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace daemon_e2e {
namespace {

using fleetsim::Node;
using local_peers::PeerField;

const std::string deviceId = "QRV-7006";

// What a UI shows, built from nothing but what it received, in order. An
// inbox count starts a new listing of the whole inbox.
struct UiView {
    using Record = std::vector<PeerField>;

    void apply(const PeerMessage& message)
    {
        const int64_t id = message.number("MessageID", FieldType::Int8).value_or(-1);
        switch (id) {
        case ui::inboxInfo:
            orders.clear();
            texts.clear();
            break;
        case ui::orderInfo:
        case ui::orderReceived:
        case ui::orderModified:
            orders[number(message, "Order_Id")] = record(message, "Order_");
            break;
        case ui::orderDeleted:
            orders.erase(number(message, "OrderId"));
            break;
        case ui::textMessageInfo:
        case ui::textMessageReceived:
        case ui::textMessageModified:
            texts[number(message, "Msg_Id")] = record(message, "Msg_");
            break;
        case ui::textMessageDeleted:
            texts.erase(number(message, "MsgId"));
            break;
        case ui::connectionState:
            connected = number(message, "Connected");
            break;
        case ui::activationState:
            activation = number(message, "State");
            break;
        case ui::workingTimeState:
            workingState = number(message, "CurrentState");
            break;
        default:
            break;
        }
    }

    static Record record(const PeerMessage& message, const std::string& prefix)
    {
        Record fields;
        for (const PeerField& field : message.fields())
            if (field.name.rfind(prefix, 0) == 0)
                fields.push_back(field);
        return fields;
    }

    std::map<int64_t, Record> orders;
    std::map<int64_t, Record> texts;
    std::optional<int64_t> connected;
    std::optional<int64_t> activation;
    std::optional<int64_t> workingState;
};

UiView viewOf(const std::vector<PeerMessage>& messages, size_t from = 0)
{
    UiView view;
    for (size_t i = from; i < messages.size(); ++i)
        view.apply(messages[i]);
    return view;
}

// The states a catch-up tells beside the inbox and the three the view
// follows: each of them once, from index from on; the status lists of both
// types as changed, for the UI to ask for them again; the power and docking
// states asked for, as after the handshake.
void expectCatchUpStates(const std::vector<PeerMessage>& received, size_t from)
{
    for (const int8_t id : {ui::featuresInfo, ui::privacyState, ui::logbookState, ui::requestPowerState,
                            ui::requestDockingState})
        EXPECT_EQ(1u, countOf(received, id, from)) << describeUiMessage(PeerMessage().setInt8("MessageID", id));
    std::vector<int64_t> statusListTypes;
    for (size_t i = from; i < received.size(); ++i)
        if (hasId(received[i], ui::statusListUpdated))
            statusListTypes.push_back(number(received[i], "Type"));
    EXPECT_EQ((std::vector<int64_t>{2, 1}), statusListTypes);
}

class StalledUiTest : public ::testing::Test {
protected:
    // The server's next acknowledged message, with the next reference.
    void send(fleetsim::Message message) { rig.server().send(message.setReference(++reference_), true); }

    // Pumps the server alone, as the UI reads nothing, until it has a
    // message that matches. Gives up only once the daemon has sent nothing
    // but keep-alives for a while: on a slow machine the whole exchange takes
    // as long as it takes, and the daemon acknowledges the server's messages
    // all along while it reads them.
    bool awaitServer(const std::function<bool(const fleetsim::Message&)>& match)
    {
        const auto quiet = std::chrono::seconds(30);
        auto deadline = std::chrono::steady_clock::now() + quiet;
        size_t scanned = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            rig.server().pump(10);
            const std::vector<fleetsim::ReceivedPdu>& received = rig.server().received();
            for (; scanned < received.size(); ++scanned) {
                const fleetsim::ReceivedPdu& unit = received[scanned];
                if (!unit.pdu || unit.pdu->type != fleetsim::PduType::KeepAlive)
                    deadline = std::chrono::steady_clock::now() + quiet;
                if (unit.message && match(*unit.message))
                    return true;
            }
        }
        return false;
    }
    NoAllocatorQuarantine noQuarantine;
    StartUpRig rig{daemon_harness::programUnderTest()};
    uint32_t reference_ = 1;
};

TEST_F(StalledUiTest, ABurstToAUiThatStopsReadingKeepsMemoryBoundedAndEndsInTheDaemonsView)
{
    const uint32_t burst = 20000;
    rig.start(deviceId);
    rig.startUp();
    send(serverOrder(1, false));
    send(serverOrder(2, true));
    rig.expectUiMessage(ui::orderReceived);
    rig.expectUiMessage(ui::orderReceived);
    const uint64_t before = peakResidentKb(rig.daemon().pid());
    ASSERT_GT(before, 0u);

    // The UI stops reading: the order goes and the burst comes unseen, all
    // of it at once. The server's acknowledgements of the daemon's answers
    // queue behind the burst; every answer must still come, once, in order.
    const size_t stalledAt = rig.navigationUi().received().size();
    send(fleetsim::Message(ids::DeleteOrderMsg).set(1, Node::integer(1)));
    for (uint32_t id = 1; id <= burst; ++id)
        send(serverText(id, "burst " + std::to_string(id)));
    const std::vector<WorkflowAnswer> expected = inboxBurstAnswers(burst, false);
    off_t largestFile = 0;
    ASSERT_TRUE(awaitServer([&, answers = size_t{0}](const fleetsim::Message& message) mutable {
        answers += message.id() == ids::TextMessageWorkflowMsg;
        if (answers % 256 == 0) {
            struct stat file {};
            if (::stat(rig.folder().messageQueue().c_str(), &file) == 0)
                largestFile = std::max(largestFile, file.st_size);
        }
        return answers == expected.size();
    })) << workflowAnswers(rig.server().messages(), false).size() << " of " << expected.size() << " answers";
    EXPECT_TRUE(workflowAnswers(rig.server().messages(), false) == expected) << "every answer once, in order";
    const uint64_t growth = peakResidentKb(rig.daemon().pid()) - before;
    RecordProperty("peak_resident_kb_before", std::to_string(before));
    RecordProperty("peak_resident_growth_kb", std::to_string(growth));
    RecordProperty("queue_file_largest_bytes", std::to_string(largestFile));
    // Held for the UI, the burst's 40000 events took 16 MB and more. The
    // server's units wait unhandled while the answers fill their room: at
    // most 4 MiB of them, and with the queue file of the answers and its
    // saves a few MB.
    EXPECT_LT(growth, 12u * 1024) << "kB more at the peak than before the burst";
    // The server's acknowledgements come behind its burst: the answers may
    // fill their whole room, beside the window's 32 in flight, some 60 bytes
    // each; before the bound the file held every answer to the burst
    // (1.7 MB).
    EXPECT_LT(largestFile, answerRoomBytes + 16 * 1024) << "bytes of queue file";

    // The UI reads again.
    local_peers::SimulatedUi& navigationUi = rig.navigationUi();
    const auto shown = [&] {
        const UiView view = viewOf(navigationUi.received());
        return view.orders.size() == 1 && view.texts.size() == 25 && view.texts.count(burst) == 1;
    };
    ASSERT_TRUE(rig.pumpUntil(shown)) << "the UI came up to date";
    // Up to date: the pump shows that nothing more comes after it.
    rig.pumpAll(std::chrono::milliseconds(300));
    const UiView view = viewOf(navigationUi.received());
    EXPECT_EQ(1u, view.orders.count(2));
    for (uint32_t id = burst - 24; id <= burst; ++id) {
        ASSERT_EQ(1u, view.texts.count(id)) << "text " << id;
        const PeerField text = view.texts.at(id).at(2);
        EXPECT_EQ("Msg_Text", text.name);
        EXPECT_EQ("burst " + std::to_string(id), text.text);
    }
    EXPECT_EQ(std::optional<int64_t>(1), view.connected);
    EXPECT_EQ(std::optional<int64_t>(4), view.activation);
    EXPECT_EQ(std::optional<int64_t>(3), view.workingState) << "told only by the catch-up: not working";
    expectCatchUpStates(navigationUi.received(), stalledAt);

    // The daemon's own account of its inbox, asked for now, is what the UI shows.
    const size_t asked = navigationUi.received().size();
    rig.sendToUi(uiAction(ui::requestAllItems, 900));
    ASSERT_TRUE(rig.pumpUntil([&] { return viewOf(navigationUi.received(), asked).texts.size() == 25; }));
    // All 25 listed: the pump shows that nothing more comes with the answer.
    rig.pumpAll(std::chrono::milliseconds(300));
    const UiView answer = viewOf(navigationUi.received(), asked);
    EXPECT_EQ(answer.orders, view.orders);
    EXPECT_EQ(answer.texts, view.texts);
}

// Orders of some 53 KB each, in their telephone books: the bytes they take
// pass the bound while their count is far from the bound on messages.
TEST_F(StalledUiTest, LargeOrdersForAUiThatStopsReadingMeetTheByteBoundAlone)
{
    const uint32_t orders = 50;
    // Each entry as long as the inbox keeps it.
    Node book = Node::list();
    for (uint32_t entry = 0; entry < 800; ++entry) {
        const std::string digits = std::to_string(1000000 + entry);
        Node phone = Node::structure();
        phone.set(1, Node::string(std::string(32 - digits.size(), '0') + digits))
            .set(2, Node::string("Entry " + std::string(20, 'n') + digits));
        book.append(phone);
    }
    rig.start(deviceId);
    rig.startUp();
    local_peers::SimulatedUi& navigationUi = rig.navigationUi();
    const size_t stalledAt = navigationUi.received().size();
    for (uint32_t id = 1; id <= orders; ++id)
        send(serverOrder(id, false).set(9, book));
    ASSERT_TRUE(awaitServer([orders](const fleetsim::Message& message) {
        return message.id() == ids::OrderWorkflowMsg && message.at(2).asInteger() == orders &&
               message.at(4).asInteger() == 0;
    })) << "the daemon took in every order";

    // The UI reads again: the 25 newest orders, from a listing of the inbox.
    const auto shown = [&] {
        const UiView view = viewOf(navigationUi.received());
        return view.orders.size() == 25 && view.orders.count(orders) == 1;
    };
    ASSERT_TRUE(rig.pumpUntil(shown)) << "the UI came up to date";
    // Up to date: the pump shows that nothing more comes after it.
    rig.pumpAll(std::chrono::milliseconds(300));
    const std::vector<PeerMessage>& received = navigationUi.received();
    EXPECT_LT(countOf(received, ui::orderReceived, stalledAt), orders) << "orders held for the UI were let go";
    EXPECT_EQ(1u, countOf(received, ui::inboxInfo, stalledAt)) << "the catch-up";
    const UiView view = viewOf(received);
    for (uint32_t id = orders - 24; id <= orders; ++id)
        EXPECT_EQ(1u, view.orders.count(id)) << "order " << id;
}

// The UI links and, before it answers the handshake, asks for far more than
// the daemon holds for it while it reads nothing.
TEST_F(StalledUiTest, ABacklogLostBeforeTheHandshakeEndedStartsTheHandshakeAgain)
{
    rig.start(deviceId);
    local_peers::SimulatedUi& navigationUi = rig.navigationUi();
    ASSERT_TRUE(navigationUi.connect(stepTimeout));
    // Each request is answered by an acknowledgement and the features: twice
    // the bound, and so many that the socket's own buffer cannot take what
    // passes it.
    const uint32_t requests = 1024;
    for (uint32_t id = 1; id <= requests; ++id)
        navigationUi.send(uiAction(ui::requestFeaturesInfo, id));
    // The UI reads nothing until the daemon has taken every request, and so
    // queued every answer.
    ASSERT_TRUE(daemon_harness::waitUntil([&] { return navigationUi.sentNotTaken() == 0; }, stepTimeout))
        << "the daemon took every request";

    const std::vector<PeerMessage>& received = navigationUi.received();
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(received, ui::initFromDaemon) == 2; }))
        << "the handshake again";
    // The handshake again: the pump shows that no third one follows.
    rig.pumpAll(std::chrono::milliseconds(300));
    EXPECT_EQ(2u, countOf(received, ui::initFromDaemon));
    EXPECT_LT(countOf(received, ui::featuresInfo), requests) << "answers held for the UI were let go";
    EXPECT_EQ(0u, countOf(received, ui::inboxInfo)) << "the inbox comes with the handshake's answer";

    // Answered, the handshake goes on as always.
    PeerMessage reply = uiAction(ui::initReply, 9000);
    reply.setStr("Version", "1.0.8").setUint32("KAInterval", 0).setStr("JVVersion", "4.2").setStr("JVBuild", "1");
    reply.setStr("SNR", "SN-1");
    rig.sendToUi(reply);
    ASSERT_TRUE(rig.pumpUntil([&] { return countOf(received, ui::requestDockingState) == 1; }));
}

} // namespace
} // namespace daemon_e2e
