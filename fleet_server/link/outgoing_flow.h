#pragma once
// What the fleet-server link writes, what waits and why, what is refused and
// what is dropped: the send queue, the messages in flight, the window, the
// holds and the kinds of message, with the one function that decides what
// leaves next (next()). The link's states only carry its decisions out.
//
// The promise:
// - No answer is lost to a limit of the daemon's own. An answer to a message
//   of the server's (Origin::Answer: an order's or a text's "received" and
//   "dropped", a configuration's acknowledgement, the echo, debug and
//   position answers, an error report) and what a link sends as it comes up
//   are never refused: the owner handles a further data unit of the
//   server's only while the answers waiting take less than answerBacklog
//   bytes, or, while the server has acknowledged nothing since they reached
//   it, less than answerRoom bytes (takesDataUnit()); it leaves unhandled,
//   with one refusal, what one unit
//   carries beyond unitAnswerRoom bytes of answers (answerBytesQueued()).
//   Only what the device starts of its own accord is refused, once ownLimit
//   such messages wait or they take ownRoom bytes. A message without
//   acknowledgement goes only on a live link: queued without one, or still
//   waiting when the link is lost, it is dropped.
// - Bounded in bytes: what the queue file holds (the window, the device's
//   own, the answers) never takes more than largestFile bytes, however
//   large the messages, unless a loaded file held more; the owner keeps room
//   for that beside the file's next save.
// - Exactly once toward a server that takes a reference among the last
//   `window` it accepted as a repeat. Whatever ends a link or the process (a
//   new link, the acknowledgement time-out, a kill, a power cut), every unit
//   written again is among the last `window` units the server accepted. The
//   window counts the units in flight and the acknowledged ones that the
//   saved queue file still holds; once saveBatch of them are such
//   acknowledged units, or they fill it with none left in flight, saveDue()
//   asks the owner to save the file, which lets the acknowledged ones go.
//   Asking before the window is full lets the link keep writing while the
//   save runs; asking no earlier lets one save cover saveBatch units,
//   whatever the backlog and however the server groups its
//   acknowledgements: a full window with units in flight waits for theirs
//   (the owner's save timer, armed by the first acknowledgement, opens it
//   should they never come).
// - After a load, the file's count tells nothing of what the server holds
//   behind its units: any of the first `window` of them may have been
//   accepted, with units of earlier runs that no file holds accepted after
//   it, as many as leave it among the last `window` (a run that kept room
//   for an earlier run's units puts its own behind that room, so such units
//   may sit between two loaded ones). Units further back were never
//   written. So the window starts at one unit and grows by one with each
//   loaded unit a synced save lets go of: with j saved out, the new front
//   unit has at most window - 1 - j accepted units behind it and this run
//   may add j. It is whole once window - 1 or all loaded units are saved
//   out; a full window asks for the save as soon as the last loaded unit is
//   acknowledged. A save of a window whose units are all acknowledged
//   doubles it, so a restart costs at most five saves asked for by the
//   window and five round trips with less than a whole window (1, 2, 4, 8
//   and 16 units in flight), whatever the backlog; ceil(log2(L + 1)) of each
//   for a file of L < window units.
// - A server may acknowledge a unit only once the next one arrives. While
//   the window after a load holds units back, the newest unit in flight is
//   then written once more (a probe), at most one probe at a time: the
//   server has just taken its first copy, so the second is a repeat that
//   changes nothing of what it holds, and its arrival draws the
//   acknowledgements of the units before it. A probe takes no place in the
//   window, is never saved and is forgotten with the link; alone in flight
//   it keeps no acknowledgement time-out running. A unit that empties the
//   server's history is never probed: it is new every time.
// - A unit that empties the server's history (reference 0) is taken as new
//   whenever it arrives, and so is every unit behind it the server had: it
//   goes alone, and once it is acknowledged saveDue() asks for the save that
//   takes it out of the file before any further acknowledged unit is
//   written, so that a restart never sends it again.

#include "fleet_server/link/queue_entry.h"
#include "runtime/data_channel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kavrin {
namespace detail {

class OutgoingFlow {
public:
    // The references a server keeps to tell a repeat from a new unit.
    static constexpr uint32_t window = 32;
    // Messages of the device's own that may wait to be written.
    static constexpr uint32_t ownLimit = 512;
    // The largest message a data unit can carry: the unit's type byte and the
    // message must fit the 16-bit frame length.
    static constexpr uint32_t largestMessage = 65534;
    // The most units one acknowledgement may count.
    static constexpr uint32_t largestAckCount = 255;
    // What an entry takes in the queue file beside its message: its flag
    // and its buffer's capacity, length and growth.
    static constexpr uint32_t entryOverhead = 16;
    static constexpr uint32_t largestEntry = largestMessage + entryOverhead;
    // Bytes of answers waiting (as the file holds them) from which the owner
    // handles no further data unit of the server's: the answers to a burst
    // of 1,000 text messages take some 90 kB, to 5,000 some 450 kB, so
    // neither meets it, even toward a server that acknowledges nothing
    // until its burst is acknowledged.
    static constexpr uint32_t answerRoom = 512 * 1024;
    // While the server acknowledges, the owner handles a further data unit
    // only below this: answers drain only as fast as the server takes them,
    // and every save writes all that waits, so a backlog that grew with the
    // burst would make each answer cost more the longer the burst. Toward a
    // server that has acknowledged nothing since the answers reached it
    // (it may wait for its own burst to be acknowledged first), the owner
    // goes on up to answerRoom.
    static constexpr uint32_t answerBacklog = 64 * 1024;
    // Bytes of answers one data unit may make (a macro message of requests):
    // the owner leaves the rest of the unit unhandled once its answers take
    // this much, and refuses that rest with one answer.
    static constexpr uint32_t unitAnswerRoom = 256 * 1024;
    // Bytes of the device's own messages waiting from which one more is
    // refused, as with ownLimit of them.
    static constexpr uint32_t ownRoom = 256 * 1024;
    // Bytes of the window (in flight and acknowledged in the file) from
    // which no further acknowledged message is written.
    static constexpr uint32_t windowRoom = 256 * 1024;
    // The places one action of the driver's reserves at most.
    static constexpr uint32_t largestReservation = 4;
    // The largest queue file the bounds allow: the window and one entry past
    // its room; the device's own and one action's past theirs; the answers
    // waiting, one unit's, one message's past that (two answers) and the
    // unit's refusal; the link's login; the file's header.
    static constexpr uint32_t largestFile = 2 * 1024 * 1024;
    static_assert(14 + windowRoom + largestEntry + ownRoom + largestReservation * largestEntry + answerRoom +
                          unitAnswerRoom + 3 * largestEntry + 2 * largestEntry <=
                      largestFile,
                  "the bounds fit the largest queue file");
    // Acknowledged units the saved file still holds that make a save due
    // while the window has room: three quarters of it, so that a save covers
    // 24 answers, and the saves of the passes that take in further data
    // units and new reference blocks still leave fewer than one per 16.
    static constexpr uint32_t saveBatch = window * 3 / 4;

    // A unit for the link to write.
    struct Next {
        enum Kind { Nothing, Acknowledgement, Message, KeepAlive };
        Kind kind = Nothing;
        // Acknowledgement: the units it counts.
        uint32_t ackCount = 0;
        // Message: the queued entry, which written() takes off the queue.
        MessageQueue::const_iterator message;
        // Message: a probe, a copy of the newest entry in flight.
        bool probe = false;
    };

    // Appends a message. A message without acknowledgement is dropped without
    // a link to carry it. Throws std::runtime_error "to many outstanding
    // messages" for one of the device's own when ownLimit of them wait;
    // nothing is queued then.
    void queue(const QueueEntry& entry, bool linkUp);

    // Owed acknowledgements the owner let out, else the oldest message that
    // may go now, else a due keep-alive. An acknowledged message may go while
    // the owner does not hold them, the window has room and no unit that
    // empties the server's history is in flight or waits to be saved out;
    // while it may not, the first message without acknowledgement goes
    // instead (a new link's login does not wait for older messages).
    Next next() const;
    // The unit next() chose is on its way: an acknowledged message is in
    // flight, any other leaves the flow; no keep-alive is due any longer.
    void written(const Next& unit);

    // A new link: nothing owed to it, no keep-alive due.
    void linkUp();
    // The link is gone: what was in flight goes first again, in its order, on
    // the next one; messages without acknowledgement are dropped, and what
    // was owed to the old link is forgotten.
    void linkLost();

    // A data unit that asks for acknowledgement arrived.
    void oweAcknowledgement() { ++acksOwed_; }
    // Acknowledgements are owed that are not written yet, let out or not.
    bool owesAcknowledgements() const { return acksOwed_ != 0; }
    // The owed acknowledgements may be written: what they cover is stored.
    void releaseAcknowledgements() { acksReleased_ = acksOwed_; }
    // Acknowledgements owed and not yet written.
    uint32_t acknowledgementsOwed() const { return acksOwed_; }
    void keepAliveDue() { keepAliveDue_ = true; }
    // The server acknowledged count units; how many left the in-flight list
    // (fewer when it empties).
    uint32_t acknowledged(uint32_t count);
    // Nothing but probes in flight.
    bool nothingInFlight() const { return inFlight_.size() == probesInFlight_; }

    // While held, no acknowledged message is written: the owner holds them
    // while their references are not stored yet.
    void hold(bool held) { held_ = held; }

    // Replaces the queue by the file's acknowledged messages (those too large
    // for a frame are dropped); throws what the file's reading throws, with
    // the entries read before the failure queued.
    void load(const std::string& path);
    // Writes the messages in flight and the queue; only a synced save counts
    // as stored.
    void save(const std::string& path, bool sync);
    // The same in two steps, for a save of the file that its owner makes:
    // the file's bytes, and the news that they are on the storage.
    void write(io::IDataChannel& file) const;
    void saved();
    // Marks the queued messages that empty the server's history.
    void markHistoryStarts(const std::function<bool(const Buffer&)>& startsHistory);
    // Marks the queued messages that answer one of the server's, as the file
    // does not keep who made a message go: a loaded answer must not take a
    // place of the device's own.
    void markAnswers(const std::function<bool(const Buffer&)>& isAnswer);

    // The owner should save the queue file in this pass: the window waits for it.
    bool saveDue() const;
    // One more message of the device's own would be refused.
    bool isOwnQueueFull() const { return ownPlacesFree() == 0; }
    // How many more messages of the device's own would be taken.
    uint32_t ownPlacesFree() const
    {
        return ownWaiting_ >= ownLimit || ownBytesWaiting_ >= ownRoom ? 0 : ownLimit - ownWaiting_;
    }
    // What an entry takes in the queue file.
    static uint32_t fileBytesOf(const QueueEntry& entry) { return entry.message->length() + entryOverhead; }
    // What waits to be written, oldest first.
    const MessageQueue& waiting() const { return waiting_; }
    // Answers waiting to be written, and their bytes in the file.
    uint32_t answersWaiting() const { return answersWaiting_; }
    uint32_t answerBytesWaiting() const { return answerBytesWaiting_; }
    // Few enough answers wait for the owner to handle another data unit of
    // the server's.
    bool takesDataUnit() const
    {
        return answerBytesWaiting_ < (serverSilent() ? answerRoom : answerBacklog);
    }
    // The units held meanwhile are let in only once half the backlog's room
    // is free: let in one at a time as single answers leave, each would cost
    // a save of the database of its own.
    bool takesHeldUnits() const
    {
        return serverSilent() ? answerBytesWaiting_ < answerRoom : answerBytesWaiting_ <= answerBacklog / 2;
    }
    // Bytes of answers ever queued: what one unit's handling added is the
    // difference.
    uint64_t answerBytesQueued() const { return answerBytesQueued_; }
    // What save() writes differs from the file the last synced save wrote
    // (or nothing has been saved yet).
    bool fileChanged() const { return fileChanged_; }
    // Units in flight, acknowledged ones still in the file and the room kept
    // for an earlier run's: at most window.
    uint32_t windowTaken() const;
    // Bytes of the units in flight and of the acknowledged ones still in the file.
    uint32_t windowBytesTaken() const { return inFlightBytes_ + acknowledgedInFileBytes_; }

private:
    bool acknowledgedMayGo() const;
    bool windowFull() const;
    // Units are in flight and the server has acknowledged none since the
    // answers waiting last reached answerBacklog.
    bool serverSilent() const
    {
        return !inFlight_.empty() && acknowledgements_ == acknowledgementsAtBacklog_;
    }
    bool probeDue() const;
    // The messages in flight but the probes, which no file keeps.
    MessageQueue unitsInFlight() const;
    // The window's places kept for units of earlier runs after a load.
    uint32_t earlierRunsRoom() const;
    void push(const QueueEntry& entry);
    // Keeps the counts of what waits when entry is added or taken away.
    void counted(const QueueEntry& entry, bool added);
    void recount();
    void takeLoaded();

    MessageQueue waiting_;
    // Acknowledged messages written to this link, in order.
    MessageQueue inFlight_;
    // The probes among them.
    uint32_t probesInFlight_ = 0;
    uint32_t ownWaiting_ = 0;
    uint32_t plainWaiting_ = 0;
    uint32_t answersWaiting_ = 0;
    uint32_t ownBytesWaiting_ = 0;
    uint32_t answerBytesWaiting_ = 0;
    uint64_t answerBytesQueued_ = 0;
    uint32_t inFlightBytes_ = 0;
    // Acknowledgements that covered a unit, and their count when the answers
    // waiting last reached answerBacklog.
    uint32_t acknowledgements_ = 0;
    uint32_t acknowledgementsAtBacklog_ = 0;
    // The messages in flight and waiting changed since the last synced save.
    bool fileChanged_ = true;
    // Acknowledged since the last synced save: the file still holds them.
    uint32_t acknowledgedInFile_ = 0;
    uint32_t acknowledgedInFileBytes_ = 0;
    // The units the last load queued, and how many of them the server has
    // acknowledged and a synced save has let go of since.
    uint32_t loaded_ = 0;
    uint32_t loadedAcknowledged_ = 0;
    uint32_t loadedSavedOut_ = 0;
    // A unit that empties the server's history is in flight, or acknowledged
    // and still in the file. Written again, it would make the server take
    // every unit written after it as new: none is written until it is saved out.
    bool historyStartInFlight_ = false;
    bool historyStartInFile_ = false;
    bool held_ = false;
    uint32_t acksOwed_ = 0;
    // The part of acksOwed_ the owner let out.
    uint32_t acksReleased_ = 0;
    bool keepAliveDue_ = false;
};

} // namespace detail
} // namespace kavrin
