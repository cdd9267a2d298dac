#pragma once
// References of the messages sent with acknowledgement: 0 after the data are
// cleared, then 1 to 32766 over and over, so 0 (which empties the server's
// history) is never sent again, unless a damaged database lost the count.

#include <cstdint>
#include <optional>

namespace application {

constexpr uint32_t highestMessageReference = 32766;

inline uint32_t nextMessageReference(uint32_t reference)
{
    // Compared before adding: a damaged stored value must not wrap to 0.
    return reference >= highestMessageReference ? 1 : reference + 1;
}

// Hands out the references so that none goes to two messages, whenever the
// daemon is killed: the stored number, the next one a restarted daemon may
// use, runs a block ahead of the references handed out. Using up the block
// stores the next one, and a message carrying one of its references must not
// leave before that number is on disk. A restart skips what is left of a
// block; one save per block, not one per message.
class OutgoingReferences {
public:
    static constexpr uint32_t blockSize = 64;

    // stored is the number the database keeps; it must outlive this.
    explicit OutgoingReferences(uint32_t& stored) : stored_(stored), next_(stored) {}

    // After loading: hands out from the stored number on, or from past
    // newestQueued, the newest reference in the loaded message queue, when
    // the database is older than the queue. A stored number above the
    // highest reference (a damaged database) goes past newestQueued, or to 0
    // with nothing queued. Nothing handed out is unsaved. True when the
    // stored number moved: the database no longer holds it.
    bool start(std::optional<uint32_t> newestQueued);
    // The reference of the next message; reserves a new block first when the
    // stored number is reached.
    uint32_t next();
    // The message carrying next() was queued; the one after it gets the
    // following reference.
    void taken() { next_ = nextMessageReference(next_); }
    // A reference handed out, or about to be, lies past the number on disk:
    // its message must wait for a save.
    bool reservationUnsaved() const { return reservationUnsaved_; }
    // The stored number as it is now has reached the disk.
    void saved() { reservationUnsaved_ = false; }
    // Whether a block was reserved since the last call: the pass that did it
    // saves, a failed save is tried again by the owner's retry.
    bool takeNewReservation()
    {
        const bool reserved = newReservation_;
        newReservation_ = false;
        return reserved;
    }

private:
    uint32_t& stored_;
    uint32_t next_;
    bool reservationUnsaved_ = false;
    bool newReservation_ = false;
};

} // namespace application
