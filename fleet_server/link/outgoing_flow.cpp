#include "fleet_server/link/outgoing_flow.h"

#include "fleet_server/link/queue_file.h"
#include "runtime/replace_file.h"

#include <algorithm>
#include <iterator>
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
    if (entry.origin == Origin::Answer)
        answerBytesQueued_ += fileBytesOf(entry);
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
    if (unit.message != waiting_.end()) {
        unit.kind = Next::Message;
    } else if (probeDue()) {
        unit.kind = Next::Message;
        unit.message = std::prev(inFlight_.end());
        unit.probe = true;
    } else if (keepAliveDue_)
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
        if (unit.probe) {
            QueueEntry probe = *unit.message;
            probe.probe = true;
            inFlight_.push_back(probe);
            ++probesInFlight_;
            break;
        }
        const QueueEntry entry = *unit.message;
        counted(entry, false);
        if (entry.flag == 0)
            inFlightBytes_ += fileBytesOf(entry);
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
    inFlight_.erase(std::remove_if(inFlight_.begin(), inFlight_.end(), [](const QueueEntry& entry) { return entry.probe; }),
                    inFlight_.end());
    probesInFlight_ = 0;
    waiting_.insert(waiting_.begin(), inFlight_.begin(), inFlight_.end());
    inFlight_.clear();
    inFlightBytes_ = 0;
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
    uint32_t units = 0;
    for (auto entry = inFlight_.begin(); entry != inFlight_.begin() + covered; ++entry) {
        if (entry->probe) {
            --probesInFlight_;
            continue;
        }
        ++units;
        inFlightBytes_ -= fileBytesOf(*entry);
        acknowledgedInFileBytes_ += fileBytesOf(*entry);
        if (entry->startsHistory) {
            historyStartInFlight_ = false;
            historyStartInFile_ = true;
        }
    }
    inFlight_.erase(inFlight_.begin(), inFlight_.begin() + covered);
    if (covered != 0)
        ++acknowledgements_;
    fileChanged_ = fileChanged_ || units != 0;
    acknowledgedInFile_ += units;
    loadedAcknowledged_ = std::min(loaded_, loadedAcknowledged_ + units);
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
    acknowledgedInFileBytes_ = 0;
    historyStartInFile_ = false;
    fileChanged_ = true;
}

void OutgoingFlow::save(const std::string& path, bool sync)
{
    io::replaceFile(path, sync, [this](io::IDataChannel& file) { write(file); });
    if (sync)
        saved();
}

void OutgoingFlow::write(io::IDataChannel& file) const
{
    if (probesInFlight_ == 0)
        writeMessageQueue(file, inFlight_, waiting_);
    else
        writeMessageQueue(file, unitsInFlight(), waiting_);
}

MessageQueue OutgoingFlow::unitsInFlight() const
{
    MessageQueue units;
    std::copy_if(inFlight_.begin(), inFlight_.end(), std::back_inserter(units),
                 [](const QueueEntry& entry) { return !entry.probe; });
    return units;
}

void OutgoingFlow::saved()
{
    fileChanged_ = false;
    acknowledgedInFile_ = 0;
    acknowledgedInFileBytes_ = 0;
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
    return static_cast<uint32_t>(inFlight_.size()) - probesInFlight_ + acknowledgedInFile_ + earlierRunsRoom();
}

bool OutgoingFlow::saveDue() const
{
    if (historyStartInFile_ || acknowledgedInFile_ >= saveBatch)
        return true;
    if (!windowFull())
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
    return acknowledgedInFile_ != 0 && nothingInFlight();
}

bool OutgoingFlow::windowFull() const
{
    return windowTaken() >= window || windowBytesTaken() >= windowRoom;
}

bool OutgoingFlow::acknowledgedMayGo() const
{
    return !held_ && !historyStartInFlight_ && !historyStartInFile_ && !windowFull();
}

bool OutgoingFlow::probeDue() const
{
    // Only where the window after a load is what holds a unit back, and only
    // behind a unit that the server's history already holds.
    return earlierRunsRoom() != 0 && probesInFlight_ == 0 && !inFlight_.empty() && !waiting_.empty() && !held_ &&
           !historyStartInFlight_ && !historyStartInFile_ && windowTaken() >= window;
}

void OutgoingFlow::push(const QueueEntry& entry)
{
    waiting_.push_back(entry);
    fileChanged_ = true;
    counted(entry, true);
}

void OutgoingFlow::counted(const QueueEntry& entry, bool added)
{
    const auto change = [added](uint32_t& count, uint32_t by) { count = added ? count + by : count - by; };
    const uint32_t bytes = fileBytesOf(entry);
    if (entry.origin == Origin::Own) {
        change(ownWaiting_, 1);
        change(ownBytesWaiting_, bytes);
    } else {
        const bool belowBacklog = answerBytesWaiting_ < answerBacklog;
        change(answersWaiting_, 1);
        change(answerBytesWaiting_, bytes);
        if (belowBacklog && answerBytesWaiting_ >= answerBacklog)
            acknowledgementsAtBacklog_ = acknowledgements_;
    }
    if (entry.flag != 0)
        change(plainWaiting_, 1);
}

void OutgoingFlow::recount()
{
    ownWaiting_ = 0;
    ownBytesWaiting_ = 0;
    plainWaiting_ = 0;
    answersWaiting_ = 0;
    answerBytesWaiting_ = 0;
    for (const QueueEntry& entry : waiting_)
        counted(entry, true);
}

} // namespace detail
} // namespace kavrin
