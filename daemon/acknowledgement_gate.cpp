#include "daemon/acknowledgement_gate.h"

#include <cstdio>
#include <cstdlib>

namespace application {

namespace {

// A miscount is a fault of the daemon's: where tests run, it must not pass
// unseen; on a device, the driver hears "refused" and nothing is lost.
void reportMiscount(const std::string& text)
{
#ifdef QRVD_TEST_HOOKS
    std::fprintf(stderr, "qrvd: %s\n", text.c_str());
    std::abort();
#else
    (void)text;
#endif
}

} // namespace

AcknowledgementGate::AcknowledgementGate() : fault_(reportMiscount) {}

AcknowledgementGate::Handling AcknowledgementGate::messageBegins()
{
    const Handling handling{messageNeedsSave_, reserved_, reservation_, queued_, overrun_, held_.size()};
    messageNeedsSave_ = true;
    reserved_ = false;
    reservation_ = 0;
    queued_ = 0;
    overrun_ = false;
    return handling;
}

void AcknowledgementGate::messageHandled(const Handling& handling, bool failed)
{
    if (failed || messageNeedsSave_) {
        unsaved_ = true;
        for (size_t i = handling.firstAnswer; i < held_.size(); ++i)
            held_[i].needsSave = true;
    }
    // What it queued beyond its reservation reached the queue all the same;
    // its "done" must not claim that the action went as counted.
    if (overrun_)
        for (size_t i = handling.firstAnswer; i < held_.size(); ++i)
            if (held_[i].answer.error == done)
                held_[i].answer.error = refused;
    messageNeedsSave_ = handling.outerNeedsSave;
    reserved_ = handling.outerReserved;
    reservation_ = handling.outerReservation;
    queued_ = handling.outerQueued;
    overrun_ = handling.outerOverrun;
}

void AcknowledgementGate::holdAnswer(uint32_t actionId, uint32_t error)
{
    held_.push_back(HeldAnswer{UiAnswer{actionId, error}, false});
}

bool AcknowledgementGate::mayCarryOut(uint32_t messagesToServer, uint32_t freeSendPlaces)
{
    if (failing_ || wipePending_ || freeSendPlaces < messagesToServer)
        return false;
    reserved_ = true;
    reservation_ = messagesToServer;
    return true;
}

bool AcknowledgementGate::ownMessageWithinReservation()
{
    if (!reserved_)
        return true; // a report of the daemon's own accord
    if (++queued_ <= reservation_)
        return true;
    if (!overrun_) {
        overrun_ = true;
        fault_("an action queued " + std::to_string(queued_) + " messages for the fleet server and reserved " +
               std::to_string(reservation_));
    }
    return false;
}

bool AcknowledgementGate::wipePending()
{
    const bool first = !wipePending_;
    wipePending_ = true;
    return first;
}

void AcknowledgementGate::restartDue()
{
    restartWaits_ = true;
    unsaved_ = true;
}

AcknowledgementGate::PassEnd AcknowledgementGate::passEnds(bool retryDue, const std::function<bool()>& save)
{
    if (wipePending_)
        return passEndsBeforeWipe();
    PassEnd end;
    if (unsaved_ && (!failing_ || retryDue)) {
        if (save()) {
            unsaved_ = false;
            failing_ = false;
            end.everythingStored = true;
        } else {
            failing_ = true;
            end.saveFailed = true;
        }
    }
    // The server forgets what it has acknowledged: no acknowledgement leaves
    // while a change it covers is only in memory, not even that of a repeat,
    // whose first copy may be the one not saved yet.
    end.serverAcknowledgementsMayLeave = !unsaved_;
    if (!unsaved_) {
        end.uiAnswers.swap(answersAwaitingSave_);
    }
    for (const HeldAnswer& held : held_) {
        if (held.needsSave && unsaved_)
            answersAwaitingSave_.push_back(held.answer);
        else
            end.uiAnswers.push_back(held.answer);
    }
    held_.clear();
    end.restartNow = restartWaits_ && !unsaved_;
    return end;
}

AcknowledgementGate::PassEnd AcknowledgementGate::passEndsBeforeWipe()
{
    // Files that a wipe will delete keep nothing that must wait for them,
    // not even for a retry; what waited for them will never be stored.
    PassEnd end;
    unsaved_ = false;
    failing_ = false;
    end.everythingStored = true;
    for (const UiAnswer& answer : answersAwaitingSave_)
        end.uiAnswers.push_back(UiAnswer{answer.actionId, refused});
    answersAwaitingSave_.clear();
    for (const HeldAnswer& held : held_)
        end.uiAnswers.push_back(UiAnswer{held.answer.actionId, held.needsSave ? refused : held.answer.error});
    held_.clear();
    end.restartNow = restartWaits_;
    return end;
}

void AcknowledgementGate::savedOutsidePass()
{
    unsaved_ = false;
    failing_ = false;
}

} // namespace application
