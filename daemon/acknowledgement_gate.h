#pragma once
// What the daemon may tell its peers is done, and when: the one place that
// decides which acknowledgements wait for the disk.
//
// The promise:
// - No "done" to the driver and no acknowledgement to the fleet server
//   before the save that covers what they acknowledge has succeeded. A
//   handled message needs its pass to save unless its handler says it
//   changed nothing (nothingToSave): a handler that forgets costs a save,
//   never data. The pass's save releases the server's acknowledgements and
//   the "done" answers it covers; refusals and the answers to the driver's
//   requests need no save and leave at the pass's end. An answer to a
//   request of the server's is stored before the request's acknowledgement
//   leaves (passMustSave), since the server forgets the request then. What
//   the daemon sends the server asking for acknowledgement waits while saves
//   fail: an answer to a message only in memory would be given again when
//   the server sends the message again after a kill.
// - Saves are failing from the first pass whose save failed until a save
//   succeeds; that is a state of its own, whatever timer drives the retries.
//   Meanwhile, and once a wipe is pending, every action that would change
//   stored data or queue a message for the server is refused, so that no
//   "done" goes out for a change a kill or the wipe could still lose, and
//   nothing piles up in memory. A UI that disconnects is not sent the
//   answers it was owed: they belong to the connection that asked.
// - An action reserves the places in the send queue its messages to the
//   server need before it changes anything, and is refused without them.
//   One that queues more than it reserved is a fault: the fault handler
//   reports it (in builds with test hooks it ends the program), its "done" becomes a
//   refusal, and the messages beyond the reservation are queued past the
//   limit, so that none is lost. A report the daemon queues of its own
//   accord that finds the queue full is dropped and counted.
// - A restart waits until a save has stored everything done; a pending wipe
//   deletes the files, so nothing waits for a save then, and nothing is
//   stored any more: a "done" still waiting for a save becomes a refusal.
//   The acknowledgements owed up to the wipe's request leave at once (the
//   wipe settles what they cover), none after it: what the server sends
//   behind the request comes again after the restart. Nor does anything
//   asking for acknowledgement leave: what only memory holds is the driver's
//   refused action.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace application {

class AcknowledgementGate {
public:
    // The "Error" values of the driver's answers.
    static constexpr uint32_t done = 1;
    static constexpr uint32_t refused = 2;

    struct UiAnswer {
        uint32_t actionId;
        uint32_t error;
    };

    // What one received message's handling began with; given back to
    // messageHandled. Messages handled inside another (a macro's) decide for
    // themselves.
    struct Handling {
        bool outerNeedsSave;
        bool outerReserved;
        uint32_t outerReservation;
        uint32_t outerQueued;
        bool outerOverrun;
        size_t firstAnswer;
    };

    // What the pass's end lets go.
    struct PassEnd {
        // The fleet server's owed acknowledgements, and the messages that
        // ask for acknowledgement, may be written: everything is stored.
        bool serverAcknowledgementsMayLeave = false;
        // The driver's answers that may leave, in order.
        std::vector<UiAnswer> uiAnswers;
        // This pass's save failed: the retry is due about a second later.
        bool saveFailed = false;
        // Everything is stored: a save that was due for other changes has
        // nothing left.
        bool everythingStored = false;
        // The restart asked for may go now.
        bool restartNow = false;
    };

    // Told when an action queues more than it reserved; by default, in
    // builds with test hooks, prints the text and aborts.
    using FaultHandler = std::function<void(const std::string&)>;
    AcknowledgementGate();
    explicit AcknowledgementGate(FaultHandler onFault) : fault_(std::move(onFault)) {}

    // A received message's handling begins; it needs its pass to save until
    // its handler calls nothingToSave.
    Handling messageBegins();
    // It ended; failed: its handler threw, and what it did before is kept
    // like the rest.
    void messageHandled(const Handling& handling, bool failed);
    // The message being handled changed nothing that its answers or its
    // acknowledgement promise to keep.
    void nothingToSave() { messageNeedsSave_ = false; }
    // Something a peer hears acknowledged must be stored at this pass's end
    // (an answer the server will hear acknowledged, a block of references,
    // the link's window).
    void passMustSave() { unsaved_ = true; }

    // The driver's answer to the action being handled: held until the pass
    // ends and, when the action changed stored data, until a save stored it.
    void holdAnswer(uint32_t actionId, uint32_t error);
    // An action that changes stored data and queues messagesToServer
    // messages for the fleet server may be carried out: saves are not
    // failing, no wipe is pending and the send queue has freeSendPlaces for
    // every one. Reserves them for the action being handled.
    bool mayCarryOut(uint32_t messagesToServer, uint32_t freeSendPlaces);
    // A message of the device's own asking for acknowledgement is about to
    // be queued; false when it lies beyond the reservation of the action
    // being handled (a fault, reported): it must then be queued past the
    // limit.
    bool ownMessageWithinReservation();
    // A message of the device's own found the send queue full and was lost.
    void ownMessageDropped() { ++ownMessagesDropped_; }
    uint32_t ownMessagesDropped() const { return ownMessagesDropped_; }

    // A wipe was asked for: from now on actions are refused, nothing is
    // saved and nothing more is acknowledged. True the first time: the
    // acknowledgements owed now may leave at once.
    bool wipePending();
    bool isWipePending() const { return wipePending_; }
    // The restart's time has come: it goes with the first pass that has
    // everything stored.
    void restartDue();
    // The UI's connection is gone, and with it what it was owed.
    void uiDisconnected() { answersAwaitingSave_.clear(); }

    // The pass's durable point. Saves through save (true when both files
    // were written) when something is unsaved, unless saves are failing and
    // retryDue is false: on failing storage a stream of messages must not
    // become a stream of writes. Then decides what leaves.
    PassEnd passEnds(bool retryDue, const std::function<bool()>& save);
    // A save outside a pass's end (the save timer's) stored everything.
    void savedOutsidePass();

    // From a failed pass's save until one succeeds.
    bool savesFailing() const { return failing_; }
    bool hasUnsavedChanges() const { return unsaved_; }

private:
    // The pass's end once a wipe is pending.
    PassEnd passEndsBeforeWipe();

    struct HeldAnswer {
        UiAnswer answer;
        bool needsSave; // its action changed stored data
    };

    FaultHandler fault_;
    bool unsaved_ = false;
    bool failing_ = false;
    bool wipePending_ = false;
    bool restartWaits_ = false;
    bool messageNeedsSave_ = false;
    // The action being handled reserved reservation_ places, and queued_ of
    // its messages have been queued; overrun_: more than it reserved.
    bool reserved_ = false;
    uint32_t reservation_ = 0;
    uint32_t queued_ = 0;
    bool overrun_ = false;
    uint32_t ownMessagesDropped_ = 0;
    // This pass's answers.
    std::vector<HeldAnswer> held_;
    // Answers of passes whose save failed, in order: each leaves with the
    // first save that succeeds.
    std::vector<UiAnswer> answersAwaitingSave_;
};

} // namespace application
