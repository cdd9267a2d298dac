/*
 * Drives an AcknowledgementGate through scripted steps the way the daemon's handlers would, and
 * checks what each pass's end lets go. Step describes either one event or one expected pass end,
 * and the builder functions fill its fields. Driver turns each step into the gate calls a handler
 * makes, such as messageBegins, mayCarryOut, holdAnswer, nothingToSave and messageHandled, or into
 * one of the gate's timer and connection entry points. Faults reach a list through the gate's
 * fault handler instead of aborting. Each case starts from a fresh Driver and gate, so no state
 * carries from one case to the next.
 */
#include "daemon/acknowledgement_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace application {
namespace {

constexpr uint32_t done = AcknowledgementGate::done;
constexpr uint32_t refused = AcknowledgementGate::refused;
constexpr uint32_t roomy = 512; // free send places when a step names none

// One thing that happens to the gate, and for the end of a pass what it must
// let go.
struct Step {
    enum Kind {
        // A driver's action that reserves `count` places among `free` and,
        // when carried out, queues `queued` messages.
        Action,
        // A driver's request: answered "done", nothing to save.
        Request,
        // A server's message that changes stored data; `failed`: its handler
        // threw after it said it changed nothing.
        ServerMessage,
        // A macro whose handler changes nothing and holds one message that
        // does.
        Macro,
        // A message that changes stored data and, inside its handling, has
        // one handled that changes nothing.
        ChangeAroundRequest,
        // A reset that asks for a wipe; `releases`: the acknowledgements owed
        // may leave at once.
        ResetWithWipe,
        // These three kinds each make one call on the gate: restartDue, uiDisconnected and
        // savedOutsidePass.
        RestartTimer,
        UiDisconnects,
        SaveTimerSaved,
        // The pass ends; the save, when tried, succeeds or fails.
        PassEnds,
    };
    explicit Step(Kind what) : kind(what) {}
    Kind kind;
    uint32_t id = 0;
    uint32_t count = 0;
    uint32_t queued = 0;
    // The default lets an action's reservation fit unless the step lowers it: action(1, 2, 2, 1)
    // reserves 2 among 1 free and is refused.
    uint32_t free = roomy;
    bool retryDue = false;
    bool saveSucceeds = true;
    bool failed = false;
    bool releases = false;
    // Expected at a pass's end.
    bool saveTried = false;
    // Compared as text, so order matters and a mismatch prints readably.
    std::vector<AcknowledgementGate::UiAnswer> answers;
    bool serverAcknowledgements = false;
    bool restart = false;
    // Expected after an action: the faults reported so far.
    size_t faults = 0;
};

// By default an action reserves one place and queues one message, so it fits its reservation and
// raises no fault.
Step action(uint32_t id, uint32_t reserve = 1, uint32_t queued = 1, uint32_t free = roomy, size_t faults = 0)
{
    Step step{Step::Action};
    step.id = id;
    step.count = reserve;
    step.queued = queued;
    step.free = free;
    step.faults = faults;
    return step;
}

Step request(uint32_t id)
{
    Step step{Step::Request};
    step.id = id;
    return step;
}

// With failed set, the handler says it changed nothing and then throws; messageHandled still marks
// the pass unsaved.
Step serverMessage(bool failed = false)
{
    Step step{Step::ServerMessage};
    step.failed = failed;
    return step;
}

Step event(Step::Kind kind)
{
    return Step{kind};
}

// releases is the value wipePending must return, which is true only for the first wipe asked for.
Step resetWithWipe(bool releases = true)
{
    Step step{Step::ResetWithWipe};
    step.releases = releases;
    return step;
}

// A pass's end: the save as tried (or not), what leaves.
Step passEnds(bool saveTried, bool saveSucceeds, std::vector<AcknowledgementGate::UiAnswer> answers,
              bool serverAcknowledgements, bool retryDue = false, bool restart = false)
{
    Step step{Step::PassEnds};
    step.saveTried = saveTried;
    step.saveSucceeds = saveSucceeds;
    step.answers = std::move(answers);
    step.serverAcknowledgements = serverAcknowledgements;
    step.retryDue = retryDue;
    step.restart = restart;
    return step;
}

// Named booleans keep each case's positional arguments readable.
constexpr bool tried = true;
constexpr bool notTried = false;
constexpr bool succeeds = true;
constexpr bool fails = false;
constexpr bool acksLeave = true;
constexpr bool acksWait = false;
constexpr bool retryDue = true;
constexpr bool restarts = true;

class Driver {
public:
    // Collecting the texts lets a case count faults after each action.
    explicit Driver(std::vector<std::string>& faults)
        : gate([&faults](const std::string& text) { faults.push_back(text); })
    {
    }

    void run(const Step& step)
    {
        switch (step.kind) {
        // A carried-out action never calls nothingToSave, so its "done" needs the pass to save. A
        // refused one does call it, so its refusal leaves at the pass's end without any save.
        case Step::Action: {
            const AcknowledgementGate::Handling handling = gate.messageBegins();
            if (gate.mayCarryOut(step.count, step.free)) {
                gate.holdAnswer(step.id, done);
                for (uint32_t i = 0; i < step.queued; ++i)
                    withinReservation.push_back(gate.ownMessageWithinReservation());
            } else {
                gate.holdAnswer(step.id, refused);
                gate.nothingToSave();
            }
            gate.messageHandled(handling, false);
            break;
        }
        case Step::Request: {
            const AcknowledgementGate::Handling handling = gate.messageBegins();
            gate.holdAnswer(step.id, done);
            gate.nothingToSave();
            gate.messageHandled(handling, false);
            break;
        }
        case Step::ServerMessage: {
            const AcknowledgementGate::Handling handling = gate.messageBegins();
            if (step.failed)
                gate.nothingToSave();
            gate.messageHandled(handling, step.failed);
            break;
        }
        // The inner message begins with needsSave set and keeps it, so its messageHandled marks
        // the pass unsaved. The outer message's false is then restored.
        case Step::Macro: {
            const AcknowledgementGate::Handling outer = gate.messageBegins();
            gate.nothingToSave();
            const AcknowledgementGate::Handling inner = gate.messageBegins();
            gate.messageHandled(inner, false);
            gate.messageHandled(outer, false);
            break;
        }
        // The inner message clears only its own flag; its messageHandled restores the outer's
        // true, which the outer then turns into a save.
        case Step::ChangeAroundRequest: {
            const AcknowledgementGate::Handling outer = gate.messageBegins();
            const AcknowledgementGate::Handling inner = gate.messageBegins();
            gate.nothingToSave();
            gate.messageHandled(inner, false);
            gate.messageHandled(outer, false);
            break;
        }
        case Step::ResetWithWipe: {
            const AcknowledgementGate::Handling handling = gate.messageBegins();
            // The second wipe in a case expects false here.
            EXPECT_EQ(step.releases, gate.wipePending()) << "the acknowledgements owed leave at once";
            gate.nothingToSave();
            gate.messageHandled(handling, false);
            break;
        }
        case Step::RestartTimer:
            gate.restartDue();
            break;
        case Step::UiDisconnects:
            gate.uiDisconnected();
            break;
        case Step::SaveTimerSaved:
            gate.savedOutsidePass();
            break;
        case Step::PassEnds: {
            bool saveTried = false;
            // The save callback only records that it ran and returns the step's chosen outcome.
            const AcknowledgementGate::PassEnd end = gate.passEnds(step.retryDue, [&] {
                saveTried = true;
                return step.saveSucceeds;
            });
            EXPECT_EQ(step.saveTried, saveTried) << "save tried";
            EXPECT_EQ(answerText(step.answers), answerText(end.uiAnswers)) << "the driver's answers";
            EXPECT_EQ(step.serverAcknowledgements, end.serverAcknowledgementsMayLeave) << "the server's";
            EXPECT_EQ(step.restart, end.restartNow) << "restart";
            // saveFailed holds exactly when the save ran and returned false.
            EXPECT_EQ(saveTried && !step.saveSucceeds, end.saveFailed);
            // An untried save leaves the failing state as it was, so it is checked only after a
            // try.
            if (saveTried) {
                EXPECT_EQ(!step.saveSucceeds, gate.savesFailing()) << "saves failing";
            }
            break;
        }
        }
    }

    // Each answer renders as "id done; " or "id refused; "; any error other than done reads as
    // refused.
    static std::string answerText(const std::vector<AcknowledgementGate::UiAnswer>& answers)
    {
        std::string text;
        for (const AcknowledgementGate::UiAnswer& answer : answers)
            text += std::to_string(answer.actionId) + (answer.error == done ? " done; " : " refused; ");
        return text;
    }

    AcknowledgementGate gate;
    // Each ownMessageWithinReservation result, in call order, across every step run.
    std::vector<bool> withinReservation;
};

TEST(AcknowledgementGateTest, WhatEachSaveReleasesAndWhatIsRefusedMeanwhile)
{
    // In the third case, action 1's "done" waits after its save fails. While saves fail and no
    // retry is due, action 2 is refused with nothing to save, and the save is not tried. Its
    // refusal and request 3's "done" leave anyway, while the server's acknowledgements still wait.
    // Only the retry that succeeds releases 1.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a save that succeeds lets the done and the server's acknowledgements out",
         {action(1), passEnds(tried, succeeds, {{1, done}}, acksLeave)}},
        {"a pass with nothing to save saves nothing and holds nothing",
         {request(1), passEnds(notTried, succeeds, {{1, done}}, acksLeave)}},
        {"a failed save holds the done; actions are refused until the retry succeeds",
         {action(1), passEnds(tried, fails, {}, acksWait),
          action(2), request(3), passEnds(notTried, succeeds, {{2, refused}, {3, done}}, acksWait),
          passEnds(tried, fails, {}, acksWait, retryDue),
          passEnds(tried, succeeds, {{1, done}}, acksLeave, retryDue),
          action(4), passEnds(tried, succeeds, {{4, done}}, acksLeave)}},
        {"a server's message needs its pass to save, also when its handler failed",
         {serverMessage(), passEnds(tried, fails, {}, acksWait),
          passEnds(tried, succeeds, {}, acksLeave, retryDue),
          serverMessage(true), passEnds(tried, succeeds, {}, acksLeave)}},
        {"a message handled inside another decides for itself",
         {event(Step::Macro), passEnds(tried, succeeds, {}, acksLeave),
          event(Step::ChangeAroundRequest), passEnds(tried, succeeds, {}, acksLeave)}},
        {"the save timer's save ends the failing",
         {action(1), passEnds(tried, fails, {}, acksWait), event(Step::SaveTimerSaved),
          passEnds(notTried, succeeds, {{1, done}}, acksLeave), action(2),
          passEnds(tried, succeeds, {{2, done}}, acksLeave)}},
        {"an action without room in the send queue is refused",
         {action(1, 2, 2, 1), action(2, 1, 1, 1), passEnds(tried, succeeds, {{1, refused}, {2, done}}, acksLeave)}},
        {"a pending wipe refuses actions, saves nothing and acknowledges nothing more",
         {action(1), resetWithWipe(), action(2), request(3),
          passEnds(notTried, succeeds, {{1, refused}, {2, refused}, {3, done}}, acksWait),
          serverMessage(), resetWithWipe(false), passEnds(notTried, succeeds, {}, acksWait)}},
        {"a done held for a failed save is refused when a wipe comes first",
         {action(1), passEnds(tried, fails, {}, acksWait), resetWithWipe(),
          passEnds(notTried, succeeds, {{1, refused}}, acksWait)}},
        {"a reset waits for a save that succeeds",
         {action(1), passEnds(tried, fails, {}, acksWait), event(Step::RestartTimer),
          passEnds(notTried, succeeds, {}, acksWait),
          passEnds(tried, fails, {}, acksWait, retryDue),
          passEnds(tried, succeeds, {{1, done}}, acksLeave, retryDue, restarts)}},
        {"a reset saves once more before it restarts",
         {event(Step::RestartTimer), passEnds(tried, succeeds, {}, acksLeave, false, restarts)}},
        {"a reset with a wipe restarts at once, whatever the storage",
         {action(1), passEnds(tried, fails, {}, acksWait), resetWithWipe(), event(Step::RestartTimer),
          passEnds(notTried, succeeds, {{1, refused}}, acksWait, false, restarts)}},
        {"answers owed to a UI that left are not sent to the next",
         {action(1), passEnds(tried, fails, {}, acksWait), event(Step::UiDisconnects),
          passEnds(tried, succeeds, {}, acksLeave, retryDue)}},
        {"an action that queues more than it reserved is a fault and refused",
         {action(1, 1, 3, roomy, 1), passEnds(tried, succeeds, {{1, refused}}, acksLeave),
          action(2, 1, 1, roomy, 1), passEnds(tried, succeeds, {{2, done}}, acksLeave)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> faults;
        Driver driver(faults);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            driver.run(c.steps[i]);
            // Faults are cumulative. In the last case action(1, 1, 3) reports one fault although
            // two messages lie beyond its reservation, and action 2 still sees that one.
            if (c.steps[i].kind == Step::Action) {
                EXPECT_EQ(c.steps[i].faults, faults.size()) << "faults reported";
            }
        }
    }
}

// The messages beyond an action's reservation are the ones to queue past the
// limit; a report outside any action never counts against one.
TEST(AcknowledgementGateTest, OnlyTheMessagesBeyondAReservationLieOutsideIt)
{
    std::vector<std::string> faults;
    Driver driver(faults);
    driver.run(action(1, 2, 4));
    // Reserve 2, queue 4: the first two fit, the third and fourth lie beyond.
    EXPECT_EQ((std::vector<bool>{true, true, false, false}), driver.withinReservation);
    ASSERT_EQ(1u, faults.size());
    // The fault is reported once, at the first message beyond the reservation, so the text says 3.
    EXPECT_EQ("an action queued 3 messages for the fleet server and reserved 2", faults[0]);
    // messageHandled restored reserved_ to false from before the action, so this report counts
    // against no reservation.
    EXPECT_TRUE(driver.gate.ownMessageWithinReservation()) << "a report after the action";
    driver.gate.ownMessageDropped();
    EXPECT_EQ(1u, driver.gate.ownMessagesDropped());
}

} // namespace
} // namespace application
