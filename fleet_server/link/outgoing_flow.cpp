#include "fleet_server/link/outgoing_flow.h"

#include "fleet_server/link/queue_file.h"

#include <algorithm>
#include <stdexcept>

namespace kavrin {
namespace detail {

void OutgoingFlow::queue(const QueueEntry& entry, bool linkUp)
{
    if (entry.flag != 0 && !linkUp)
        return;
    if (entry.origin == Origin::Own && isOwnQueueFull())
        throw std::runtime_error("to many outstanding messages");
    push(entry);
}

OutgoingFlow::Next OutgoingFlow::next() const
{
    Next unit;
    if (acksReleased_ != 0) {
        unit.kind = Next::Acknowledgement;
        unit.ackCount = std::min(acksReleased_, largestAckCount);
        return unit;
    }
    unit.message = waiting_.end();
    if (acknowledgedMayGo())
        unit.message = waiting_.begin();
    else if (plainWaiting_ != 0)
        unit.message =
            std::find_if(waiting_.begin(), waiting_.end(), [](const QueueEntry& entry) { return entry.flag != 0; });
    if (unit.message != waiting_.end())
        unit.kind = Next::Message;
    else if (keepAliveDue_)
        unit.kind = Next::KeepAlive;
    return unit;
}

void OutgoingFlow::written(const Next& unit)
{
    switch (unit.kind) {
    case Next::Acknowledgement:
        acksReleased_ -= unit.ackCount;
        acksOwed_ -= unit.ackCount;
        break;
    case Next::Message: {
        const QueueEntry entry = *unit.message;
        counted(entry, false);
        // The file holds the units in flight, then those waiting: the oldest
        // waiting one moving into flight leaves it as it was.
        if (entry.flag != 0 || unit.message != waiting_.begin())
            fileChanged_ = true;
        waiting_.erase(unit.message);
        if (entry.flag == 0)
            inFlight_.push_back(entry);
        historyStartInFlight_ = historyStartInFlight_ || entry.startsHistory;
        break;
    }
    default:
        break;
    }
    keepAliveDue_ = false;
}

void OutgoingFlow::linkUp()
{
    acksOwed_ = 0;
    acksReleased_ = 0;
    keepAliveDue_ = false;
}

void OutgoingFlow::linkLost()
{
    waiting_.insert(waiting_.begin(), inFlight_.begin(), inFlight_.end());
    inFlight_.clear();
    fileChanged_ = true;
    historyStartInFlight_ = false;
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [](const QueueEntry& entry) { return entry.flag != 0; }),
                   waiting_.end());
    recount();
    acksOwed_ = 0;
    acksReleased_ = 0;
}

uint32_t OutgoingFlow::acknowledged(uint32_t count)
{
    const uint32_t covered = std::min<uint32_t>(count, static_cast<uint32_t>(inFlight_.size()));
    for (auto entry = inFlight_.begin(); entry != inFlight_.begin() + covered; ++entry) {
        if (entry->startsHistory) {
            historyStartInFlight_ = false;
            historyStartInFile_ = true;
        }
    }
    inFlight_.erase(inFlight_.begin(), inFlight_.begin() + covered);
    fileChanged_ = fileChanged_ || covered != 0;
    acknowledgedInFile_ += covered;
    loadedAcknowledged_ = std::min(loaded_, loadedAcknowledged_ + covered);
    return covered;
}

void OutgoingFlow::load(const std::string& path)
{
    try {
        loadMessageQueue(path, waiting_);
    } catch (...) {
        takeLoaded();
        throw;
    }
    takeLoaded();
}

void OutgoingFlow::takeLoaded()
{
    // A message that no frame can carry (one from an old queue file) would
    // block the queue for good.
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [](const QueueEntry& entry) { return entry.message->length() > largestMessage; }),
                   waiting_.end());
    recount();
    loaded_ = static_cast<uint32_t>(waiting_.size());
    loadedAcknowledged_ = 0;
    loadedSavedOut_ = 0;
    acknowledgedInFile_ = 0;
    historyStartInFile_ = false;
    fileChanged_ = true;
}

void OutgoingFlow::save(const std::string& path, bool sync)
{
    saveMessageQueue(path, inFlight_, waiting_, sync);
    if (sync)
        saved();
}

void OutgoingFlow::write(io::IDataChannel& file) const
{
    writeMessageQueue(file, inFlight_, waiting_);
}

void OutgoingFlow::saved()
{
    fileChanged_ = false;
    acknowledgedInFile_ = 0;
    historyStartInFile_ = false;
    loadedSavedOut_ = loadedAcknowledged_;
}

void OutgoingFlow::markHistoryStarts(const std::function<bool(const Buffer&)>& startsHistory)
{
    for (QueueEntry& entry : waiting_)
        entry.startsHistory = entry.flag == 0 && startsHistory(*entry.message);
}

void OutgoingFlow::markAnswers(const std::function<bool(const Buffer&)>& isAnswer)
{
    for (QueueEntry& entry : waiting_)
        entry.origin = isAnswer(*entry.message) ? Origin::Answer : Origin::Own;
    recount();
}

uint32_t OutgoingFlow::earlierRunsRoom() const
{
    // From the loaded front unit on, the server may have accepted a window's
    // worth of units: loaded ones and, between them, units of earlier runs
    // that no file holds. With j loaded units saved out, at most window - j
    // of those remain from the new front on, which leaves room for j units
    // more of this run's behind it: no unit goes further than j behind the
    // front. Once all loaded units are saved out, or window - 1 of them, no
    // other unit of an earlier run can be behind the front.
    if (loadedSavedOut_ >= loaded_ || loadedSavedOut_ >= window - 1)
        return 0;
    return window - 1 - loadedSavedOut_;
}

uint32_t OutgoingFlow::windowTaken() const
{
    return static_cast<uint32_t>(inFlight_.size()) + acknowledgedInFile_ + earlierRunsRoom();
}

bool OutgoingFlow::saveDue() const
{
    if (historyStartInFile_ || acknowledgedInFile_ >= saveBatch)
        return true;
    if (windowTaken() < window)
        return false;
    // Only a save that lets something go opens the window. A full one with
    // units still in flight waits for their acknowledgements rather than
    // saving for the few acknowledged so far: that save would open the window
    // by those few alone, and a server that acknowledges in groups, the rest
    // after a pause, would then take them as a group of their own, saved on
    // its own, group after group. Should the rest never come, the save timer
    // that the first acknowledgement started opens the window. After a load
    // the same wait doubles the window with each save; a save as soon as the
    // last loaded unit is acknowledged opens all of it.
    if (earlierRunsRoom() != 0 && loadedAcknowledged_ == loaded_)
        return true;
    return acknowledgedInFile_ != 0 && inFlight_.empty();
}

bool OutgoingFlow::acknowledgedMayGo() const
{
    return !held_ && !historyStartInFlight_ && !historyStartInFile_ && windowTaken() < window;
}

void OutgoingFlow::push(const QueueEntry& entry)
{
    waiting_.push_back(entry);
    fileChanged_ = true;
    counted(entry, true);
}

void OutgoingFlow::counted(const QueueEntry& entry, bool added)
{
    const auto change = [added](uint32_t& count) { count = added ? count + 1 : count - 1; };
    if (entry.origin == Origin::Own)
        change(ownWaiting_);
    else
        change(answersWaiting_);
    if (entry.flag != 0)
        change(plainWaiting_);
}

void OutgoingFlow::recount()
{
    ownWaiting_ = 0;
    plainWaiting_ = 0;
    answersWaiting_ = 0;
    for (const QueueEntry& entry : waiting_)
        counted(entry, true);
}

} // namespace detail
} // namespace kavrin
