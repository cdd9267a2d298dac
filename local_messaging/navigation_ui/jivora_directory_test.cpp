/*
 * Tests the navigation-UI directory against a catalogue of 57 classes and their ids that is
 * written out in the test itself. For each entry it looks the id up, creates a message through the
 * factory, checks the created object's class and id, and dispatches it through accept to a handler
 * that records which overload ran. A second test sweeps every int8_t value outside the catalogue
 * and expects no factory. A third decodes peer messages with unknown or missing ids and compares
 * the error text.
 */
#include "local_messaging/navigation_ui/jivora_directory.h"

#include "local_messaging/navigation_ui/messages_from_ui.h"
#include "local_messaging/navigation_ui/messages_to_ui.h"
#include "local_messaging/navigation_ui/test_messages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>

namespace jivora {
namespace {

using jivora_test::decodeFailure;
using jivora_test::PeerMessage;

// What the last handle call received.
struct Dispatched {
    // Address of the last message handled, compared with the created object's address.
    const void* message = nullptr;
    // Which overload ran, so that two classes are told apart even when the address alone would not
    // show it.
    const std::type_info* type = nullptr;
};

// Overrides the handle overload of one class; a handler deriving from the
// slots of every class records each dispatch.
template <class M>
struct Slot : virtual IJivoraProtocolHandler, virtual Dispatched {
    // Both bases are virtual, so every Slot in a RecordingHandler shares one
    // IJivoraProtocolHandler and one Dispatched, and each override writes that shared record.
    void handle(const M& message) override
    {
        this->message = &message;
        type = &typeid(M);
    }
};

// One Slot per catalogue class, so each listed overload is overridden; a class not listed keeps
// the base's empty handle and leaves the record unchanged, which the check then catches.
template <class... Messages>
struct RecordingHandler : Slot<Messages>... {};

template <class M, int8_t Id>
struct Entry {
    using Message = M;
    static constexpr int8_t id = Id;
};

// The catalogue, written out here so that a class registered under another
// id, or missing from the directory, shows.
template <class... Entries>
struct Catalogue {
    using Handler = RecordingHandler<typename Entries::Message...>;

    // The fold calls checkOne for each entry in catalogue order, all on the same handler.
    static void checkEach()
    {
        Handler handler;
        (checkOne<typename Entries::Message>(Entries::id, handler), ...);
    }

    // The set drops duplicates, so when two entries share an id the size check of 57 fails.
    static std::set<int> ids() { return {Entries::id...}; }

    template <class M>
    static void checkOne(int8_t id, Handler& handler)
    {
        SCOPED_TRACE(typeid(M).name());
        // The class itself must declare the id that the catalogue gives it.
        EXPECT_EQ(M::id, id);
        const qrmp::AMessageFactory* factory = JivoraDirectory::instance().find(id);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->messageId(), id);
        const boost::shared_ptr<qrmp::AMessage> created = factory->create();
        // dynamic_cast yields null unless the factory built an M, so a factory registered under
        // the wrong id fails here.
        const auto* message = dynamic_cast<const M*>(created.get());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->messageId(), id);

        // Calling through the base makes virtual dispatch, not the static type, pick the overload.
        static_cast<const AJivoraMessage&>(*message).accept(handler);
        EXPECT_EQ(handler.message, message);
        EXPECT_EQ(*handler.type, typeid(M));
    }
};

using Jivora = Catalogue<
    Entry<AcknowledgeMessage, 1>, Entry<DorvikInitMorvaneAction, 18>, Entry<FeaturesInfoEvent, 13>,
    Entry<InboxInfoEvent, 45>, Entry<StatusListInfoEvent, 46>, Entry<ConnectionStateEvent, 2>,
    Entry<ActivationStateEvent, 60>, Entry<PrivacyStateEvent, 52>, Entry<OrderInfoEvent, 3>,
    Entry<OrderReceivedEvent, 4>, Entry<OrderModifiedEvent, 5>, Entry<OrderDeletedEvent, 6>,
    Entry<TextMessageInfoEvent, 7>, Entry<TextMessageReceivedEvent, 8>, Entry<TextMessageModifiedEvent, 9>,
    Entry<TextMessageDeletedEvent, 10>, Entry<StatusInfoEvent, 11>, Entry<StatusListUpdatedEvent, 12>,
    Entry<KeepAliveEvent, 15>, Entry<LogbookStateEvent, 16>, Entry<CurrentWorkingTimeStateEvent, 44>,
    Entry<GPSFeedEvent, 53>, Entry<RequestDockingStateAction, 56>, Entry<RequestPowerStateAction, 58>,
    Entry<MorvaneInitDorvikAction, 21>, Entry<RequestFeaturesInfoAction, 38>,
    Entry<RequestWorkingTimeStateAction, 19>, Entry<ChangeWorkingTimeStateAction, 20>,
    Entry<RequestConnectionStateAction, 22>, Entry<RequestActivationStateAction, 61>,
    Entry<RequestAllItemsAction, 23>, Entry<RequestStatusListAction, 24>, Entry<MarkReadOrderAction, 26>,
    Entry<AcceptOrderAction, 27>, Entry<RejectOrderAction, 28>, Entry<CancelOrderAction, 29>,
    Entry<StartOrderAction, 30>, Entry<SuspendOrderAction, 31>, Entry<ResumeOrderAction, 32>,
    Entry<CompleteOrderAction, 33>, Entry<SendStatusOrderAction, 34>, Entry<ChangeActiveStateAction, 35>,
    Entry<DeleteOrderAction, 36>, Entry<MarkReadTextMessageAction, 37>, Entry<DeleteTextMessageAction, 39>,
    Entry<SendTextMessageAction, 41>, Entry<SendStatusAction, 40>, Entry<ChangeLogbookModeAction, 42>,
    Entry<NavigationStateEvent, 43>, Entry<SetDriverIdAction, 47>, Entry<SuspendAction, 48>, Entry<GPSEvent, 51>,
    Entry<SetOdometerAction, 54>, Entry<DockingStateEvent, 55>, Entry<PowerStateEvent, 57>,
    Entry<RequestLogbookStateAction, 59>, Entry<RequestPrivacyStateAction, 62>>;

TEST(JivoraDirectory, HoldsEveryClassUnderItsIdAndDispatchesToItsOverload)
{
    EXPECT_EQ(Jivora::ids().size(), 57u);
    Jivora::checkEach();
}

TEST(JivoraDirectory, HoldsNothingUnderAnyOtherId)
{
    const std::set<int> catalogue = Jivora::ids();
    // The counter is int because an int8_t counter could never exceed 127 and the loop would not
    // end; each value is narrowed back for find.
    for (int id = -128; id <= 127; ++id) {
        if (catalogue.count(id) == 0) {
            EXPECT_EQ(JivoraDirectory::instance().find(static_cast<int8_t>(id)), nullptr) << id;
        }
    }
    // instance returns the same object on every call.
    EXPECT_EQ(&JivoraDirectory::instance(), &JivoraDirectory::instance());
}

TEST(JivoraDirectory, UnknownOrMissingIdFailsToDecode)
{
    // None of 14, 17, 25, 49, 50, 63 and 0 is in the catalogue. Negative ids appear in the text as
    // their 16-bit two's-complement value, so -1 shows as 65535 and -128 as 65536 - 128 = 65408.
    const struct {
        int8_t id;
        const char* text;
    } unknown[] = {
        {14, "cannot parse message (unknown Message id 14)"},
        {17, "cannot parse message (unknown Message id 17)"},
        {25, "cannot parse message (unknown Message id 25)"},
        {49, "cannot parse message (unknown Message id 49)"},
        {50, "cannot parse message (unknown Message id 50)"},
        {63, "cannot parse message (unknown Message id 63)"},
        {0, "cannot parse message (unknown Message id 0)"},
        {-1, "cannot parse message (unknown Message id 65535)"},
        {-128, "cannot parse message (unknown Message id 65408)"},
    };
    for (const auto& c : unknown)
        EXPECT_EQ(decodeFailure(PeerMessage().setInt8("MessageID", c.id).setUint32("ActionId", 1)), c.text);

    const char* missing = "cannot parse message (missing MessageID field)";
    EXPECT_EQ(decodeFailure(PeerMessage()), missing);
    EXPECT_EQ(decodeFailure(PeerMessage().setUint32("ActionId", 1)), missing);
    // A MessageID of the wrong type counts as missing: a uint8 id gives the same text as an empty
    // message.
    EXPECT_EQ(decodeFailure(PeerMessage().setUint8("MessageID", 1).setUint32("ActionId", 1)), missing);
}

} // namespace
} // namespace jivora
