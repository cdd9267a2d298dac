#pragma once
// The references of the messages the fleet server sent, by which a message
// it sends again is known and dropped.
//
// The promise: a data unit of the server's that the daemon handled is known
// as a repeat whenever the server sends it again because its
// acknowledgement did not reach the server:
// - after a link drop, as long as fewer than rememberedLength references
//   came in since; the running daemon remembers that many, 16 KiB of them;
// - after a kill, or a restart, from the database's history, which keeps
//   storedLength references and no more (its format is fixed). The
//   references of the units whose acknowledgements have not been written
//   yet (the outstanding ones) are stored as the newest, and no further
//   unit is taken while storedLength of them are outstanding
//   (takesUnit), so that the server, which sends again only units whose
//   acknowledgement it lacks, finds each of them there. A unit's reference
//   stands for everything inside it; only a message without a reference of
//   its own (a macro message) leaves its elements' references outstanding,
//   and one that carries more than storedLength of them cannot be covered.
//   Acknowledgements written to a socket that the kill resets are taken as
//   received.
// A reference 0 has the server count afresh: it empties the history, and
// the unit carrying it is taken as new whenever it comes.

#include "model/ring_buffer.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace application {

class ReceivedReferences {
public:
    // What the database keeps.
    static constexpr uint32_t storedLength = 32;
    // What the running daemon remembers besides.
    static constexpr uint32_t rememberedLength = 4096;

    // stored is the database's history; it must outlive this.
    explicit ReceivedReferences(ring_buffer<uint32_t>& stored) : stored_(stored) {}

    // The database was loaded: its history is what is remembered.
    void loaded();
    // A message carrying reference arrived; false when it is a repeat.
    // outermost: no message around it carries a reference, so that the
    // server may send it again on its own. A repeat that is outermost is
    // outstanding again: its acknowledgement is owed once more.
    bool take(uint32_t reference, bool outermost);
    // Every acknowledgement owed so far has been written, or the link that
    // owed them is gone: nothing is outstanding.
    void acknowledgementsWritten() { outstanding_.clear(); }
    // Another unit of the server's may be handled before the outstanding
    // acknowledgements are written.
    bool takesUnit() const { return outstanding_.size() < storedLength; }
    // Puts into the database's history what a save must store: the
    // outstanding references as the newest, before them the latest others.
    void prepareSave();

private:
    void remember(uint32_t reference);
    void clear();

    ring_buffer<uint32_t>& stored_;
    // Oldest first, with a count per reference for the look-up.
    std::deque<uint32_t> remembered_;
    std::unordered_map<uint32_t, uint32_t> rememberedCount_;
    // In the order taken.
    std::vector<uint32_t> outstanding_;
};

} // namespace application
