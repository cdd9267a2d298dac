#include "daemon/message_reference.h"

namespace application {

namespace {

// Steps from one reference to the other, counting up through the wrap; 0,
// which only a cleared model holds, sits just before 1.
uint32_t stepsFrom(uint32_t from, uint32_t to)
{
    const auto position = [](uint32_t reference) {
        return reference == 0 || reference > highestMessageReference ? 0 : reference;
    };
    return (position(to) + highestMessageReference - position(from)) % highestMessageReference;
}

uint32_t advancedBy(uint32_t reference, uint32_t steps)
{
    for (uint32_t i = 0; i < steps; ++i)
        reference = nextMessageReference(reference);
    return reference;
}

} // namespace

bool OutgoingReferences::start(std::optional<uint32_t> newestQueued)
{
    const uint32_t loaded = stored_;
    if (stored_ > highestMessageReference) {
        // A damaged database: nothing tells which references the server saw
        // last. The queue's newest is the last one handed out; with nothing
        // queued, 0 has the server empty its history, so that no new message
        // is taken for a repeat and dropped, and no repeat of an older one is
        // left that could then get through twice.
        stored_ = newestQueued ? nextMessageReference(*newestQueued) : 0;
    } else if (newestQueued) {
        // A queue file saved after the database carries references past the
        // stored number, which may then lie up to a queue and a block behind;
        // a stored number that is ahead of the queue by less than half the
        // cycle is newer than it.
        const uint32_t ahead = stepsFrom(*newestQueued, stored_);
        if (ahead == 0 || ahead > highestMessageReference / 2)
            stored_ = nextMessageReference(*newestQueued);
    }
    next_ = stored_;
    reservationUnsaved_ = false;
    newReservation_ = false;
    return stored_ != loaded;
}

uint32_t OutgoingReferences::next()
{
    if (next_ == stored_) {
        stored_ = advancedBy(next_, blockSize);
        reservationUnsaved_ = true;
        newReservation_ = true;
    }
    return next_;
}

} // namespace application
