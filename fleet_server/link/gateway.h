#pragma once
// The daemon's one link to the fleet server: walks the list of server
// addresses, logs in with the device identity, keeps the link alive, sends
// queued messages with or without acknowledgement and hands every received
// message to its handler. What each event means depends on the connection
// state; the gateway holds the data that the states work on. What it writes
// when, and what it refuses or drops, the outgoing flow decides
// (outgoing_flow.h, which states the promise).

#include "fleet_server/link/frame_reader.h"
#include "fleet_server/link/gateway_handler.h"
#include "fleet_server/link/held_data_units.h"
#include "fleet_server/link/outgoing_flow.h"
#include "fleet_server/link/pdu.h"
#include "fleet_server/link/queue_entry.h"
#include "runtime/address.h"
#include "runtime/event_handlers.h"
#include "runtime/socket_channel.h"
#include "runtime/timer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kavrin {

namespace detail {
class AState;
class DisconnectedState;
class WaitTCPState;
class WaitLoginState;
class ConnectedState;
class RetryTCPState;
class ClosingState;
} // namespace detail

class Gateway : public detail::IFrameHandler, public detail::IPDUHandler, public io::AIOEventHandler {
public:
    static constexpr uint32_t largestMessage = detail::OutgoingFlow::largestMessage;
    // Messages of the device's own that may wait in the send queue.
    static constexpr uint32_t queueLimit = detail::OutgoingFlow::ownLimit;
    // Acknowledged messages that may be written and not yet acknowledged,
    // counted together with those acknowledged that the saved queue file
    // still holds.
    static constexpr uint32_t window = detail::OutgoingFlow::window;
    // Bytes of answers that may wait before a further data unit of the
    // server's is handled; beyond, units read are held (see heldUnitsLimit).
    static constexpr uint32_t answerRoom = detail::OutgoingFlow::answerRoom;
    // The same while the server acknowledges (OutgoingFlow::answerBacklog).
    static constexpr uint32_t answerBacklog = detail::OutgoingFlow::answerBacklog;
    // Bytes of answers one data unit may make; its handler leaves the rest
    // of the unit unhandled (answerBytesQueued()).
    static constexpr uint32_t unitAnswerRoom = detail::OutgoingFlow::unitAnswerRoom;
    // The largest queue file the bounds allow, beside which its next save
    // must find room.
    static constexpr uint32_t largestQueueFile = detail::OutgoingFlow::largestFile;
    // The bytes the data units held unhandled may take, each unit counted as
    // its payload and HeldDataUnits::unitHeader bytes: 4 MiB take a burst of
    // 20,000 text messages (some 0.7 MB) or 500,000 units of 5 bytes. The link
    // reads on whatever is held, so that the server's acknowledgements and
    // keep-alives always arrive; a unit beyond the bound is refused, and so
    // is every later one, unacknowledged. Once what was kept is handled and
    // acknowledged, the link ends, and the server sends the refused units
    // again on the next one.
    static constexpr uint32_t heldUnitsLimit = 4u << 20;
    static constexpr uint32_t readSize = 2048;
    // Reads of readSize that one pass makes at most: 64 KiB, a pass still
    // short enough for the other links.
    static constexpr uint32_t readsPerPass = 32;

    // Disconnected, registered with the event loop.
    Gateway();
    // Unregisters; runs no state change and notifies nobody.
    ~Gateway() override;

    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Not owned; null for none.
    void setHandler(IGatewayHandler* handler) { handler_ = handler; }

    // Starts connecting to the first address. Only while disconnected
    // (InvalidOperationException "gateway is activated"); an empty list throws
    // std::invalid_argument "empty address list", an identity longer than 255
    // bytes std::invalid_argument "login identity too long".
    void activate(const std::vector<io::Address>& addresses, const std::string& identity);
    // Drops the link and forgets the addresses and the error counts;
    // InvalidOperationException "gateway is deactivated" when not active.
    void deactivate();
    bool isConnected() const;
    bool isActive() const;

    // Replaces the send queue by the file's entries; only while disconnected
    // (InvalidOperationException "cannot load message queue in this state").
    void loadQueue(const std::string& path);
    // Writes the messages in flight and the send queue; in every state.
    void saveQueue(const std::string& path, bool sync);
    // The same handed over to an owner that saves the file with others
    // (daemon/data_files/data_files.h): the file's bytes, and then, once
    // the owner has them on the storage, the news of it.
    void writeQueueFile(io::IDataChannel& file) const { flow_.write(file); }
    void queueFileSaved() { flow_.saved(); }

    // Queues one encoded message, shared and not to be changed afterwards.
    // Flag 0 asks for acknowledgement: such a message waits, also while the
    // link is down, until the server acknowledges it. Any other flag sends it
    // once, and only while logged in. Throws std::runtime_error "to many
    // outstanding messages" for a message of the device's own when queueLimit
    // of them wait, "message too large" beyond largestMessage bytes
    // (std::invalid_argument for no message); nothing is queued then. An
    // answer to a server's message is never refused for a full queue, nor is
    // what the handler sends while it is told that the link is up (the
    // link's login): without it the server could make nothing of the
    // messages behind it. startsHistory: the message empties the server's
    // history of references.
    void send(const boost::shared_ptr<Buffer>& message, uint32_t flag, detail::Origin origin = detail::Origin::Own,
              bool startsHistory = false);
    // How many messages of the device's own the send queue takes now; with
    // too few, a caller refuses what it was asked to deliver instead of
    // promising it.
    uint32_t freeSendPlaces() const { return flow_.ownPlacesFree(); }
    // Bytes of answers ever queued, as the queue file holds them: what the
    // handling of one data unit added is the difference.
    uint64_t answerBytesQueued() const { return flow_.answerBytesQueued(); }

    void clearErrors() { errors_.clear(); }

    // What waits to be written, oldest first; after loadQueue, the file's
    // entries.
    const detail::MessageQueue& sendQueue() const { return flow_.waiting(); }
    // Marks the queued messages that empty the server's history, as the file
    // does not keep it.
    void markHistoryStarts(const std::function<bool(const Buffer&)>& startsHistory)
    {
        flow_.markHistoryStarts(startsHistory);
    }
    // Marks the queued messages that answer one of the server's, as the file
    // does not keep it: an answer loaded takes no place of the device's own.
    void markAnswers(const std::function<bool(const Buffer&)>& isAnswer) { flow_.markAnswers(isAnswer); }
    // saveQueue would write other content than the last synced save did.
    bool queueFileChanged() const { return flow_.fileChanged(); }
    // While held, the link writes no message that asks for acknowledgement:
    // the owner holds them while their references are not yet stored.
    // Acknowledgements, keep-alives and messages sent without acknowledgement
    // go on.
    void holdAcknowledgedMessages(bool held) { flow_.hold(held); }

    // An acknowledgement promises the server that the data units it covers
    // are kept, so the handler lets the owed ones out only once what they
    // changed is stored: until this call they are counted, not written.
    // Without a handler they are let out at once.
    void releaseAcknowledgements() { flow_.releaseAcknowledgements(); }

    // While the condition holds, nothing more is read from the server and no
    // data unit is handled: those read already wait, held, in their order;
    // what is owed to the server is still written. For a consumer of the
    // server's messages that needs a moment to catch up, a spell of seconds
    // that ends of itself (the acknowledgement time-out is minutes); empty,
    // as at construction, for none. No bound of the link's own stops its
    // reading.
    void holdReadingWhile(std::function<bool()> condition) { holdReading_ = std::move(condition); }
    bool isReadingHeld() const { return holdReading_ && holdReading_(); }

    // While the condition fails, the server's data units are held unhandled,
    // as when too many answers wait: for an owner that must store something
    // first. Empty, as at construction, for none.
    void takeDataUnitsWhile(std::function<bool()> condition) { takesDataUnits_ = std::move(condition); }
    // Acknowledgements owed to the server and not yet written.
    uint32_t acknowledgementsOwed() const { return flow_.acknowledgementsOwed(); }

    // Hands the data units held while too many answers waited to the handler,
    // oldest first, as long as the answers leave room, the owner's
    // condition lets them in and reading is not held.
    // The owner calls it once a pass, before the pass's save, so that the
    // save covers them. It starts only once half the backlog's room is free:
    // units let in one at a time as single answers leave would each cost a
    // save of the database of their own, while the saves the window asks
    // for in between write the queue file alone.
    void handleHeldUnits();
    // Bytes of the data units held unhandled.
    uint32_t heldUnitBytes() const { return heldUnits_.bytes(); }

    void onFrame(const Buffer& payload) override;

    io::AChannel* channel() override { return &socket_; }
    int interestMask() override;
    void onReadable() override;
    void onWritable() override;
    void onExceptional() override;

    void onLoginPDU(const detail::LoginPDU& pdu) override;
    void onDataPDU(const detail::DataPDU& pdu) override;
    void onDataAckPDU(const detail::DataAckPDU& pdu) override;
    void onAckPDU(const detail::AckPDU& pdu) override;
    void onKeepAlivePDU(const detail::KeepAlivePDU& pdu) override;

private:
    friend class detail::AState;
    friend class detail::DisconnectedState;
    friend class detail::WaitTCPState;
    friend class detail::WaitLoginState;
    friend class detail::ConnectedState;
    friend class detail::RetryTCPState;
    friend class detail::ClosingState;

    // Operations for the states.

    // The old state's exit and the new state's enter run after the switch;
    // what either throws is dropped, so that a failing exit never keeps the
    // new state from starting. A change made from inside the exit wins: the
    // new state is then neither entered nor exited.
    void changeState(detail::AState& next);
    // Starts writing one frame holding the unit and writes what the socket
    // takes now; the rest goes out through writeRestOfFrame, before any other
    // frame, so that the stream never goes out of step. OS exceptions pass.
    void writeFrame(const detail::APDU& pdu);
    bool hasUnwrittenFrame() const { return frameWritten_ < frame_.length(); }
    // Writes more of the started frame; true when it is complete.
    bool writeRestOfFrame();
    // Feeds what has arrived to the frame reader, which handles every
    // complete unit at once. False when the server closed the connection.
    bool readSocket();
    // A data unit read on the logged-in link: handled now, or held while too
    // many answers wait or older units are held; refused once one was.
    void receiveDataUnit(bool acknowledged, const Buffer& payload);
    void handleDataUnit(bool acknowledged, const Buffer& payload);
    // The flow's room for answers and the owner's condition let a data unit
    // in, and no consumer is given time to catch up: a unit handled now would
    // add to what that consumer has not taken yet, whatever the answers'
    // room, and toward a server that has acknowledged nothing since that room
    // takes thousands of units.
    bool takesDataUnit() const
    {
        return flow_.takesDataUnit() && (!takesDataUnits_ || takesDataUnits_()) && !isReadingHeld();
    }
    // Units were refused and everything kept before them is handled, its
    // acknowledgements written: the link is to end, so that the server sends
    // the refused ones again on a new one.
    bool refusedUnitsAreDue() const
    {
        return heldUnits_.refusing() && heldUnits_.empty() && !flow_.owesAcknowledgements() && !hasUnwrittenFrame();
    }
    // Reads and drops what has arrived, for a link that is ending. False
    // when the server closed the connection.
    bool discardInput();
    // Ends the write side of the connection once what was written has gone:
    // the server reads it all, then the end. OS exceptions pass.
    void shutdownOutput() { socket_.shutdownOutput(); }
    // Closes the socket and forgets a partly written frame. A failing close
    // is not reported: the descriptor is released all the same.
    void closeSocket();

    void setAddresses(const std::vector<io::Address>& addresses);
    const io::Address& currentAddress() const { return addresses_[addressIndex_]; }
    void nextAddress() { addressIndex_ = (addressIndex_ + 1) % static_cast<uint32_t>(addresses_.size()); }
    void countError(int code) { ++errors_[code]; }

    // A handler's exception is dropped: the link must not depend on it.
    void notifyConnected();
    void notifyConnectionErrors();
    void notifyDisconnected();
    void notifyMessage(const Buffer& payload);
    void notifyAcknowledged();
    void notifyQueueSaveDue();
    template <class Call>
    void notify(Call call);

    void onRetryTimer();
    void onAckTimer();
    void onWatchdogTimer();
    void onKeepAliveTimer();

    IGatewayHandler* handler_ = nullptr;
    detail::AState* state_;
    // Whether the current state's enter has run; false only while a change
    // runs the old state's exit.
    bool entered_ = true;
    io::ClientSocketChannel socket_;
    io::Timer retryTimer_;
    io::TimerEventHandler<Gateway> retryHandler_;
    io::Timer ackTimer_;
    io::TimerEventHandler<Gateway> ackHandler_;
    // The login timer before the login, the link watchdog after it.
    io::Timer watchdogTimer_;
    io::TimerEventHandler<Gateway> watchdogHandler_;
    io::Timer keepAliveTimer_;
    io::TimerEventHandler<Gateway> keepAliveHandler_;
    detail::FrameReader reader_;
    detail::OutgoingFlow flow_;
    detail::HeldDataUnits heldUnits_{heldUnitsLimit};
    // Reused for every held unit handled.
    Buffer heldPayload_;
    std::function<bool()> holdReading_;
    std::function<bool()> takesDataUnits_;
    // The handler is being told that the link is up: what it sends now is
    // the link's login, queued beyond the limit.
    bool announcingLink_ = false;
    uint32_t addressIndex_ = 0;
    std::vector<io::Address> addresses_;
    uint32_t keepAliveIntervalMs_ = 0;
    std::string identity_;
    std::map<int, int> errors_;
    Buffer frame_{2048, 200};
    uint32_t frameWritten_ = 0;
    Buffer readBuffer_{readSize, 200};
};

} // namespace kavrin
