// The demo shows the job worked end to end: the server hears every state of
// the order up to its completion, the text message read and the driver's
// answer, and the screen shows each of those messages and, first, how qrvd
// was started. And it ends as its legend says: qrvd is stopped only once it
// has read the server's acknowledgement of everything it sent, so that it
// closes the link in order and its message-queue file holds no message.

#include "daemon/e2e/demo_walk.h"

#include "testing/daemon_rig/peer_messages.h"
#include "testing/daemon_harness/program_under_test.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace daemon_e2e {

void PrintTo(const WorkflowAnswer& answer, std::ostream* out)
{
    *out << "{id " << answer.id << ", state " << answer.state << "}";
}

namespace {

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The walk with the daemon under test, and what it showed.
struct Walked {
    Walked()
    {
        std::ostringstream screen;
        run = walkTheJob(daemon_harness::programUnderTest(), screen);
        shown = screen.str();
    }
    DemoRun run;
    std::string shown;
};

TEST(DemoWalkTest, TheOrderIsWorkedToItsEndAndTheTextMessageReadAndAnswered)
{
    const Walked walked;
    const DemoRun& run = walked.run;
    const std::string& shown = walked.shown;
    EXPECT_EQ(daemon_harness::ExitStatus::exited(0), run.status);

    const int64_t order = DemoJob::orderId;
    const int64_t text = DemoJob::textId;
    EXPECT_EQ((std::vector<WorkflowAnswer>{{order, 0}, {order, 1}, {order, 2}, {order, 11}, {order, 12}, {order, 7}}),
              workflowAnswers(run.serverReceived, true))
        << "received, read, accepted, started, step 2, completed";
    EXPECT_EQ((std::vector<WorkflowAnswer>{{text, 0}, {text, 1}}), workflowAnswers(run.serverReceived, false));
    EXPECT_EQ(std::vector<std::string>{DemoJob::answer}, driverTextsReceived(run.serverReceived));

    const std::string firstLines = shown.substr(0, shown.find('\n', shown.find('\n') + 1));
    EXPECT_EQ(0u, shown.find("qrvd is started as\n ")) << shown;
    EXPECT_NE(std::string::npos, firstLines.find(daemon_harness::programUnderTest().path + " --db ")) << firstLines;
    EXPECT_EQ(6u, occurrences(shown, "data-ack OrderWorkflowMsg")) << shown;
    EXPECT_EQ(2u, occurrences(shown, "data-ack TextMessageWorkflowMsg")) << shown;
    EXPECT_EQ(1u, occurrences(shown, "data-ack DVTextMessageMsg")) << shown;
}

TEST(DemoWalkTest, TheStopFindsEverythingAcknowledged)
{
    const Walked walked;
    // Its id, 0x04 and a count of 0 messages.
    const std::vector<uint8_t> emptyQueue{'Q', 'R', 'V', 'M', 'Q', '-', '1', 0x04, 0, 0, 0, 0};
    EXPECT_EQ(emptyQueue, walked.run.messageQueue.value_or(std::vector<uint8_t>()));
    // Nothing the server sent was left unread when qrvd closed the link.
    const std::string stop = walked.shown.substr(walked.shown.find("\n== SIGTERM\n"));
    EXPECT_NE(std::string::npos, stop.find("\n[1] closed by the device\n")) << stop;
    EXPECT_EQ(std::string::npos, stop.find("read failed")) << stop;
}

} // namespace
} // namespace daemon_e2e
