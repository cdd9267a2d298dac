/*
 * Keeps received references in three parts: a deque of recent ones with a count per reference for
 * the repeat look-up, a list of outstanding ones, and the database's ring. loaded fills the deque
 * from the ring, and prepareSave writes the ring back. remember caps the deque at rememberedLength
 * by dropping the oldest, and reference 0 clears everything, the ring included.
 */
#include "daemon/message_reference_history.h"

#include <algorithm>

namespace application {

void ReceivedReferences::loaded()
{
    remembered_.clear();
    rememberedCount_.clear();
    outstanding_.clear();
    // A damaged database may hold more than it should: the newest count.
    while (stored_.size() > storedLength)
        stored_.popFront();
    // The ring holds the oldest first, so remembering in its order keeps the deque oldest first.
    for (const uint32_t reference : stored_)
        remember(reference);
}

bool ReceivedReferences::take(uint32_t reference, bool outermost)
{
    if (reference == 0) {
        clear();
        return true;
    }
    const bool repeat = rememberedCount_.count(reference) != 0;
    if (!repeat)
        remember(reference);
    // A repeat that is outermost becomes outstanding again, but at most once, so takesUnit counts
    // distinct references.
    if (outermost && std::find(outstanding_.begin(), outstanding_.end(), reference) == outstanding_.end())
        outstanding_.push_back(reference);
    return !repeat;
}

void ReceivedReferences::prepareSave()
{
    // The newest first, skipping the outstanding ones, which go last.
    std::vector<uint32_t> newestFirst;
    // Room left for the others: with 20 outstanding, 32 - 20 = 12 of the newest remembered ones.
    const size_t others = storedLength - std::min<size_t>(outstanding_.size(), storedLength);
    for (auto reference = remembered_.rbegin(); reference != remembered_.rend() && newestFirst.size() < others;
         ++reference)
        if (std::find(outstanding_.begin(), outstanding_.end(), *reference) == outstanding_.end())
            newestFirst.push_back(*reference);
    stored_.clear();
    for (auto reference = newestFirst.rbegin(); reference != newestFirst.rend(); ++reference)
        stored_.pushBack(*reference);
    // With more than storedLength outstanding, only the last 32 taken are kept; with 20, firstKept
    // is 0.
    const size_t firstKept = outstanding_.size() - std::min<size_t>(outstanding_.size(), storedLength);
    for (size_t i = firstKept; i < outstanding_.size(); ++i)
        stored_.pushBack(outstanding_[i]);
}

void ReceivedReferences::remember(uint32_t reference)
{
    remembered_.push_back(reference);
    ++rememberedCount_[reference];
    if (remembered_.size() <= rememberedLength)
        return;
    // A reference whose count reaches zero is erased and stops counting as a repeat.
    const auto oldest = rememberedCount_.find(remembered_.front());
    if (--oldest->second == 0)
        rememberedCount_.erase(oldest);
    remembered_.pop_front();
}

void ReceivedReferences::clear()
{
    remembered_.clear();
    rememberedCount_.clear();
    outstanding_.clear();
    stored_.clear();
}

} // namespace application
