// What the fleet server's messages leave in the data model, read back from
// the database file that the controller writes when it stops.

#include "daemon/controller.h"

#include "fleet_server/container_node.h"
#include "fleet_server/link/queue_file.h"
#include "fleet_server/message.h"
#include "fleet_server/message_node.h"
#include "runtime/address.h"
#include "testing/local_peers/scoped_runtime_dir.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <utility>

namespace application {
namespace {

using NodePtr = boost::shared_ptr<kavrin::AMessageNode>;
using Fields = std::initializer_list<std::pair<uint8_t, NodePtr> >;

// Every payload below is built under one of these ids, and the controller picks the handler from
// the id the payload carries.
constexpr uint16_t orderId = 0x1403;
constexpr uint16_t macroId = 0x1408;
constexpr uint16_t echoRequestId = 0x142E;
constexpr uint16_t echoResponseId = 0x142F;
constexpr uint16_t updateOrderId = 0x1404;
constexpr uint16_t textMessageId = 0x140A;
constexpr uint16_t deleteAllTextMessagesId = 0x140D;
constexpr uint16_t uiConfigurationId = 0x1421;
constexpr uint16_t networkConfigurationId = 0x1422;
constexpr uint16_t cyclicUpdateConfigurationId = 0x1424;
constexpr uint16_t statusConfigurationId = 0x1419;
constexpr uint16_t orderStatusConfigurationId = 0x1429;
constexpr uint16_t tripConfigurationId = 0x1427;
constexpr uint16_t standstillConfigurationId = 0x1428;
constexpr uint16_t overspeedConfigurationId = 0x1425;
constexpr uint16_t powerConfigurationId = 0x1430;
constexpr uint16_t etaConfigurationId = 0x1426;

// Builders for the node kinds a message field can hold, so a test can spell a payload out as
// nested calls.
NodePtr integer(int64_t value) { return boost::make_shared<kavrin::IntegerMessageNode>(value); }
NodePtr boolean(bool value) { return boost::make_shared<kavrin::BoolMessageNode>(value); }
NodePtr text(const std::string& value) { return boost::make_shared<kavrin::StringMessageNode>(value); }
NodePtr null() { return boost::make_shared<kavrin::NullMessageNode>(); }
NodePtr bytes(const Buffer& value) { return boost::make_shared<kavrin::ByteArrayMessageNode>(value); }

// Each field goes under its own key; the order tests use this for destinations, positions and
// telephone entries.
NodePtr structure(Fields fields)
{
    const auto node = boost::make_shared<kavrin::StructMessageNode>();
    for (const auto& field : fields)
        node->set(field.first, field.second);
    return node;
}

// Every element goes under key 0; the tests expect the elements to come back in the order given,
// as with the two server addresses.
NodePtr list(std::initializer_list<NodePtr> elements)
{
    const auto node = boost::make_shared<kavrin::ListMessageNode>();
    for (const NodePtr& element : elements)
        node->set(0, element);
    return node;
}

// Sets each field on the message and returns its encoded bytes, ready for receive or for nesting
// inside a macro.
Buffer encoded(kavrin::Message& message, Fields fields)
{
    for (const auto& field : fields)
        message.set(field.first, field.second);
    Buffer bytes(0, 200);
    message.toBuffer(bytes);
    return bytes;
}

Buffer payload(uint16_t id, Fields fields)
{
    kavrin::Message message(id);
    return encoded(message, fields);
}

// A configuration message: its reference under key 255, then the settings.
Buffer configuration(uint16_t id, Fields settings)
{
    kavrin::Message message(id);
    // Every configuration carries the same value here, yet each one in the tests below is applied,
    // so a repeated configuration is not refused as a repeat.
    message.set(255, integer(77));
    return encoded(message, settings);
}

// A file counts as present when stat succeeds on it; passSaves uses this on the message-queue
// file.
bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// A handler written without a thought for the disk: it queues a report for
// the server, which the message-queue file must keep, and marks nothing.
class ForgetfulController : public Controller {
public:
    using Controller::Controller;
    using Controller::handle;
    // The base handler calls nothingToSave; this one neither marks nor clears, so only the pass
    // itself can decide on the save.
    void handle(const kavrin::EchoResponse&) override { onPowerReport(Model(), true, 5); }
};

class ControllerFleetServerTest : public ::testing::Test {
protected:
    ControllerFleetServerTest()
    {
        // Activated, so isReceiveAllowed lets every message type through; an unactivated model
        // refuses all but resets, activation answers, echo, macro, debug and position requests.
        Model stored;
        stored.activated = true;
        stored.save(database, false);
        start<Controller>();
    }

    template <class C>
    void start()
    {
        // The old controller is destroyed before the new one loads the same database and queue
        // files.
        controller.reset();
        controller = std::make_unique<C>(database, queue, "ui-unit", "modem-unit");
        try {
            // onLoopStart loads the stored model before it fails on the device identifier, so
            // swallowing the exception still leaves a loaded controller.
            controller->onLoopStart();
        } catch (...) {
            // No device identifier on a build machine; the data are loaded
            // before it is read.
        }
    }

    void receive(const Buffer& bytes) { controller->onMessage(gateway, bytes); }

    // Whether the pass that received these saved at its end, where its
    // acknowledgements would be let out; every save writes both files, and
    // only a save writes the message-queue file here.
    bool passSaves(const std::vector<Buffer>& received)
    {
        // One pass: every payload is dispatched, then onAfterDispatch ends the pass, and only a
        // save there creates the queue file, which callers delete between passes.
        for (const Buffer& bytes : received)
            receive(bytes);
        controller->onAfterDispatch();
        return exists(queue);
    }

    // The data as the controller leaves them when it stops.
    const Model& stopped()
    {
        // Stopping saves both files, and the model is read back from the database alone, the same
        // way a restarted controller would read it.
        controller->onLoopStop();
        saved.load(database);
        // Every call overwrites the one saved model, so a reference kept from an earlier call then
        // shows the newer data.
        return saved;
    }

    local_peers::ScopedRuntimeDir runtime;
    // Declared after runtime, so the directory exists and its path is known when the two file
    // paths are built.
    const std::string database = runtime.path() + "/database";
    const std::string queue = runtime.path() + "/message-queue";
    kavrin::Gateway gateway; // names the link a payload came on, nothing more
    std::unique_ptr<Controller> controller;
    Model saved;
};

TEST_F(ControllerFleetServerTest, ReportSettingsTakeTheValueTheDefaultOrStayAsTheyWere)
{
    const uint16_t all[] = {tripConfigurationId, standstillConfigurationId, overspeedConfigurationId,
                            powerConfigurationId, etaConfigurationId};
    // The third value exceeds 32 bits, and applySetting casts it to the 32-bit setting, so
    // 0x100000007 is expected to arrive as 7; the standstill message below does the same with 9.
    receive(configuration(tripConfigurationId, {{1, boolean(true)},
                                                {2, integer(120)},
                                                {3, integer(0x100000007)},
                                                {4, integer(30)},
                                                {5, integer(40)}}));
    receive(configuration(standstillConfigurationId, {{1, boolean(true)}, {2, integer(10)}, {3, integer(0x100000009)}}));
    receive(configuration(overspeedConfigurationId, {{1, boolean(true)}, {2, integer(80)}, {3, integer(15)}}));
    receive(configuration(powerConfigurationId, {{1, boolean(true)}}));
    receive(configuration(etaConfigurationId, {{1, boolean(true)}}));
    const auto expectConfigured = [](const Model& model) {
        EXPECT_TRUE(model.tripReporting.enabled);
        EXPECT_EQ(120u, model.tripReporting.minimumDuration);
        EXPECT_EQ(7u, model.tripReporting.minimumDistance) << "the low 32 bits";
        EXPECT_EQ(30u, model.tripReporting.powerStopDelay);
        EXPECT_EQ(40u, model.tripReporting.standstillStopDelay);
        EXPECT_TRUE(model.standstillReporting.enabled);
        EXPECT_EQ(10u, model.standstillReporting.minimumDuration);
        EXPECT_EQ(9u, model.standstillReporting.maximumDistance);
        EXPECT_TRUE(model.overspeedReporting.enabled);
        EXPECT_EQ(15u, model.overspeedReporting.minimumDuration);
        EXPECT_TRUE(model.powerReporting.enabled);
        EXPECT_TRUE(model.etaReporting.enabled);
    };
    expectConfigured(stopped());

    // Empty messages leave every setting absent, so applySetting returns false and the configured
    // values must survive unchanged.
    for (const uint16_t id : all)
        receive(configuration(id, {}));
    expectConfigured(stopped());

    // Nulls under keys 1 to 5 for every message, whatever keys it defines; each defined setting
    // then falls back to the default its handler passes.
    for (const uint16_t id : all)
        receive(configuration(id, {{1, null()}, {2, null()}, {3, null()}, {4, null()}, {5, null()}}));
    const Model& defaults = stopped();
    // These are the defaults named in the handlers: 60, 500, 180 and 600 for trips, 300 and 5000
    // for standstills, 60 for overspeed.
    EXPECT_FALSE(defaults.tripReporting.enabled);
    EXPECT_EQ(60u, defaults.tripReporting.minimumDuration);
    EXPECT_EQ(500u, defaults.tripReporting.minimumDistance);
    EXPECT_EQ(180u, defaults.tripReporting.powerStopDelay);
    EXPECT_EQ(600u, defaults.tripReporting.standstillStopDelay);
    EXPECT_FALSE(defaults.standstillReporting.enabled);
    EXPECT_EQ(300u, defaults.standstillReporting.minimumDuration);
    EXPECT_EQ(5000u, defaults.standstillReporting.maximumDistance);
    EXPECT_FALSE(defaults.overspeedReporting.enabled);
    EXPECT_EQ(60u, defaults.overspeedReporting.minimumDuration);
    EXPECT_FALSE(defaults.powerReporting.enabled);
    EXPECT_FALSE(defaults.etaReporting.enabled);
}

TEST_F(ControllerFleetServerTest, NetworkCyclicUpdateAndUiSettings)
{
    // The middle text throws ParseException in Address::parse, which the handler catches, so only
    // the two real addresses are kept.
    receive(configuration(networkConfigurationId,
                          {{1, list({text("127.0.0.1:4000"), text("not an address"), text("127.0.0.2:4001")})},
                           {3, text("26201,26202")}}));
    // A null second interval takes the default of 0 rather than staying unset.
    receive(configuration(cyclicUpdateConfigurationId, {{1, integer(30)}, {2, null()}}));
    // Logbook is off here, but working time is on and the trip mode follows it, so the handler
    // does not force trip mode 3.
    receive(configuration(uiConfigurationId, {{1, boolean(true)},
                                              {2, boolean(false)},
                                              {3, boolean(true)},
                                              {4, boolean(true)},
                                              {5, boolean(true)},
                                              {7, null()}}));
    const Model& configured = stopped();
    ASSERT_EQ(2u, configured.serverAddresses.size()) << "the text that is no address is skipped";
    EXPECT_EQ("127.0.0.1:4000", configured.serverAddresses[0].toString());
    EXPECT_EQ("127.0.0.2:4001", configured.serverAddresses[1].toString());
    EXPECT_EQ("26201,26202", configured.preferredOperators);
    EXPECT_EQ(30u, configured.cyclicUpdateIntervalHome);
    EXPECT_EQ(0u, configured.cyclicUpdateIntervalOther);
    EXPECT_TRUE(configured.askDriverId);
    EXPECT_FALSE(configured.logbookEnabled);
    EXPECT_TRUE(configured.tripMode2Allowed);
    EXPECT_TRUE(configured.workingTimeEnabled);
    EXPECT_TRUE(configured.tripModeFollowsWorkingTime);
    EXPECT_FALSE(configured.privacyModeEnabled);

    // A null address list is present with no elements, so the list is cleared; preferred operators
    // are absent, so applySetting returns false and no operator list goes to the modem manager.
    receive(configuration(networkConfigurationId, {{1, null()}}));
    // Turning working time off through a null also clears the time keeping, and with logbook off
    // too the trip mode is now forced.
    receive(configuration(uiConfigurationId, {{4, null()}}));
    const Model& cleared = stopped();
    EXPECT_TRUE(cleared.serverAddresses.empty());
    EXPECT_EQ("26201,26202", cleared.preferredOperators) << "absent, so unchanged";
    EXPECT_FALSE(cleared.workingTimeEnabled);
    EXPECT_TRUE(cleared.askDriverId);
}

TEST_F(ControllerFleetServerTest, StatusListsAreReplacedKeepingTheFirstOfEqualIds)
{
    // Id 5 comes twice: replaceStatuses inserts in order, and the first entry with an id wins, so
    // "Repeated" is dropped.
    receive(configuration(statusConfigurationId,
                          {{1, list({structure({{1, integer(5)}, {2, text("Pause")}}),
                                     structure({{1, integer(6)}, {2, text("Loading")}}),
                                     structure({{1, integer(5)}, {2, text("Repeated")}})})}}));
    receive(configuration(orderStatusConfigurationId, {{1, list({structure({{1, integer(1)}, {2, text("Late")}})})}}));
    // An empty list is still present, so replaceStatuses clears the order statuses; the absent
    // list in the next message leaves the statuses alone.
    receive(configuration(orderStatusConfigurationId, {{1, list({})}}));
    receive(configuration(statusConfigurationId, {}));
    const Model& model = stopped();
    ASSERT_EQ(2u, model.statuses.size());
    EXPECT_EQ("Pause", model.statuses.find(5)->second.text);
    EXPECT_EQ("Loading", model.statuses.find(6)->second.text);
    EXPECT_EQ(0u, model.orderStatuses.size()) << "an empty list empties it";
}

TEST_F(ControllerFleetServerTest, AnOrderKeepsWhatTheInboxHoldsAndAnUpdateChangesWhatItCarries)
{
    const std::string longName(40, 'n');
    // Every text is longer than the inbox keeps: 25, 600, 250 and 40 characters against 20, 500,
    // 200 and 32.
    receive(payload(orderId, {{1, integer(7)},
                              {2, text(std::string(25, '1'))},
                              {3, integer(2)},
                              {4, text(std::string(600, 't'))},
                              {5, integer(0xFF)},
                              {6, structure({{1, structure({{1, integer(-5)}, {2, integer(7)}})},
                                             {2, text(std::string(250, 'd'))}})},
                              {7, boolean(false)},
                              {8, integer(100)},
                              {9, list({structure({{1, text(std::string(40, '4'))}, {2, text(longName)}}),
                                        structure({{1, text("110")}})})}}));
    {
        const Model& model = stopped();
        ASSERT_EQ(1u, model.orders.size());
        const Order& order = model.orders.find(7)->second;
        EXPECT_EQ(std::string(20, '1'), order.number);
        EXPECT_EQ(std::string(500, 't'), order.text);
        EXPECT_EQ(2u, order.type);
        // The wire mask 0xFF is cut to its low five bits, and bit 0 is forced on, giving 0x1F.
        EXPECT_EQ(0x1Fu, order.allowedActiveStates);
        EXPECT_EQ(1u, order.activeState);
        EXPECT_EQ(Order::New, order.state);
        EXPECT_EQ(-5, order.destination.latitude) << "the signed pattern of the wire's 32 bits";
        EXPECT_EQ(7, order.destination.longitude);
        EXPECT_EQ(std::string(200, 'd'), order.destinationDescription);
        // Link time 100 plus the link epoch that toUnixTime adds.
        EXPECT_EQ(946684900u, order.plannedArrivalTime);
        ASSERT_EQ(2u, order.telephoneBook.size());
        EXPECT_EQ(TelephoneBookEntry(std::string(32, '4'), std::string(32, 'n')), order.telephoneBook[0]);
        // The second entry has no name, so isSet is false and the name is empty.
        EXPECT_EQ(TelephoneBookEntry("110", ""), order.telephoneBook[1]);
        // The order takes the next generator number when it arrives, which is the generator's last
        // value here.
        EXPECT_EQ(model.generator.counter, order.sequenceNumber);
    }

    // A null destination, arrival time and telephone list are present without a value, so the
    // update clears each of them; the number is absent and stays.
    receive(payload(updateOrderId, {{1, integer(7)}, {4, text("new text")}, {6, null()}, {8, null()}, {9, null()}}));
    const Order& updated = stopped().orders.find(7)->second;
    EXPECT_EQ(std::string(20, '1'), updated.number) << "absent, so unchanged";
    EXPECT_EQ("new text", updated.text);
    EXPECT_TRUE(updated.destination.isNull());
    EXPECT_TRUE(updated.destinationDescription.empty());
    EXPECT_EQ(0u, updated.plannedArrivalTime);
    EXPECT_TRUE(updated.telephoneBook.empty());
}

TEST_F(ControllerFleetServerTest, TextMessagesBeyondTwentyFiveDropTheOldestAndAnIdIsReplaced)
{
    // Each message carries its own reference under key 0 (101 to 126), so none is refused as a
    // repeat; the 26th makes the inbox exceed its limit of 24, and the oldest, id 1, is dropped
    // before the insert, leaving 25.
    for (int64_t id = 1; id <= 26; ++id)
        receive(payload(textMessageId, {{0, integer(100 + id)}, {1, integer(id)}, {2, text(std::string(800, 'x'))}}));
    // A new reference with an existing id: the stored message is erased and a fresh one inserted,
    // which is why it comes back unread.
    receive(payload(textMessageId, {{0, integer(200)}, {1, integer(26)}, {2, text("again")}}));
    const Model& model = stopped();
    EXPECT_EQ(25u, model.textMessages.size());
    EXPECT_TRUE(model.textMessages.find(1) == model.textMessages.end()) << "the oldest went";
    EXPECT_EQ(std::string(700, 'x'), model.textMessages.find(2)->second.text);
    EXPECT_EQ("again", model.textMessages.find(26)->second.text);
    EXPECT_FALSE(model.textMessages.find(26)->second.read);
}

TEST_F(ControllerFleetServerTest, TheReferenceHistoryKeepsTheLastThirtyTwoAndZeroEmptiesIt)
{
    // Delete-all needs no stored data, so it serves only to carry references: 33 of them push the
    // first out of a history of 32.
    for (int64_t reference = 1; reference <= 33; ++reference)
        receive(payload(deleteAllTextMessagesId, {{0, integer(reference)}}));
    // A repeat of 33 is refused as seen before and adds no second entry.
    receive(payload(deleteAllTextMessagesId, {{0, integer(33)}}));
    const Model& model = stopped();
    ASSERT_EQ(32u, model.receivedMessageNumbers.size());
    EXPECT_EQ(2u, model.receivedMessageNumbers.front());
    EXPECT_EQ(33u, model.receivedMessageNumbers.back());

    // Reference 0 empties the history, as the reset handler relies on.
    receive(payload(deleteAllTextMessagesId, {{0, integer(0)}}));
    EXPECT_EQ(0u, stopped().receivedMessageNumbers.size());
}

TEST_F(ControllerFleetServerTest, AHandlerThatMarksNothingStillHasItsPassSaveBeforeTheAcknowledgement)
{
    start<ForgetfulController>();
    // The first pass saves even though the handler marks nothing; after the queue file is removed,
    // the same reference 5 is refused as a repeat, so no handler runs and nothing saves.
    EXPECT_TRUE(passSaves({payload(echoResponseId, {{0, integer(5)}, {1, integer(9)}})}));
    ::unlink(queue.c_str());
    EXPECT_FALSE(passSaves({payload(echoResponseId, {{0, integer(5)}, {1, integer(9)}})})) << "a repeat changes nothing";
}

// Each message of a pass decides for itself: one that needs nothing from the
// disk never cancels the save another one needs.
TEST_F(ControllerFleetServerTest, ThePassSavesWhenAnyOfItsMessagesNeedsIt)
{
    const auto textMessage = [](int64_t reference) {
        return payload(textMessageId, {{0, integer(reference)}, {1, integer(reference)}, {2, text("kept")}});
    };
    const auto echo = [](int64_t reference) { return payload(echoRequestId, {{0, integer(reference)}, {1, integer(3)}}); };
    // Needs nothing from the disk.
    const auto echoAnswer = [](int64_t reference) {
        return payload(echoResponseId, {{0, integer(reference)}, {1, integer(3)}});
    };
    const auto macro = [](int64_t reference, const Buffer& inner) {
        return payload(macroId, {{0, integer(reference)}, {1, list({bytes(inner)})}});
    };
    // A one-byte payload that fromBuffer rejects; the ParseException path answers it with an
    // ErrorMsg through answerRequest, which forces the save.
    Buffer undecodable(0, 200);
    const uint8_t garbage = 0xFF;
    undecodable.append(&garbage, 1);
    const struct {
        const char* what;
        std::vector<Buffer> received;
        bool saves;
    } passes[] = {
        {"an echo answer", {echoAnswer(10)}, false},
        {"a text message", {textMessage(20)}, true},
        {"a text message, then an echo answer", {textMessage(30), echoAnswer(31)}, true},
        {"an echo answer, then a text message", {echoAnswer(40), textMessage(41)}, true},
        {"a repeat of a text message", {textMessage(20)}, false},
        {"a text message inside a macro", {macro(50, textMessage(51))}, true},
        {"an echo answer inside a macro", {macro(60, echoAnswer(61))}, false},
        // With the link down, an answer waits in the queue after the
        // request's acknowledgement has left: it is stored first.
        {"an echo request", {echo(70)}, true},
        {"an echo request inside a macro", {macro(80, echo(81))}, true},
        {"a payload that does not decode", {undecodable}, true},
    };
    // The run's first answer takes a block of references, which its pass
    // saves whatever the message; the passes below stay within that block.
    EXPECT_TRUE(passSaves({echo(9)}));
    // The queue file is removed before every pass, so its presence afterwards shows that this pass
    // saved, not an earlier one.
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.what);
        ::unlink(queue.c_str());
        EXPECT_EQ(pass.saves, passSaves(pass.received));
    }
}

// A queue file a save ahead of the database holds a message past the number
// the database stores: the start moves the number and writes the database
// alone. When that write fails, the model then takes in steps whose messages
// only the queue file's save stores: a database written alone from then on
// would hold a step whose answer no file has.
TEST_F(ControllerFleetServerTest, ANumberingMoveWhoseStartSaveFailedIsStoredWithTheQueueFile)
{
    // A stored echo answer carrying reference 500 puts the queue file a save ahead of the
    // database, whose model never reached that number.
    kavrin::detail::MessageQueue queued;
    queued.push_back({0, boost::make_shared<Buffer>(payload(echoResponseId, {{0, integer(500)}, {1, integer(1)}}))});
    kavrin::detail::saveMessageQueue(queue, {}, queued, false);
    const std::string newDatabase = database + ".tmp";
    const std::string newQueue = queue + ".tmp";
    // A directory where the new database file would be written makes that write fail.
    ASSERT_EQ(0, ::mkdir(newDatabase.c_str(), 0700)) << "the database cannot be written";
    start<Controller>();
    // The database can be written again, but now the queue file's temporary path is blocked, so
    // the pass's save cannot store the text's answer.
    ASSERT_EQ(0, ::rmdir(newDatabase.c_str()));
    ASSERT_EQ(0, ::mkdir(newQueue.c_str(), 0700)) << "now the queue file cannot be";
    receive(payload(textMessageId, {{0, integer(20)}, {1, integer(7)}, {2, text("kept")}}));
    controller->onAfterDispatch();
    Model onDisk;
    onDisk.load(database);
    // The database saved on its own must not hold the text, because the answer that goes with it
    // is in no file.
    EXPECT_EQ(0u, onDisk.textMessages.size()) << "the text waits for the save that stores its answer";

    // With both paths free, stopping saves both files, and the number moved past 500 at start
    // reaches the database with them.
    ASSERT_EQ(0, ::rmdir(newQueue.c_str()));
    const Model& stored = stopped();
    EXPECT_EQ(1u, stored.textMessages.size());
    EXPECT_GT(stored.outgoingMessageNumber, 500u) << "the moved number is stored";
}

} // namespace
} // namespace application
