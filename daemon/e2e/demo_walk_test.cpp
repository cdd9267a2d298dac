// The demo shows the job worked end to end: the server hears every state of
// the order up to its completion, the text message read and the driver's
// answer, and the screen shows each of those messages and, first, how qrvd
// was started.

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

TEST(DemoWalkTest, TheOrderIsWorkedToItsEndAndTheTextMessageReadAndAnswered)
{
    std::ostringstream screen;
    const DemoRun run = walkTheJob(daemon_harness::programUnderTest(), screen);
    EXPECT_EQ(daemon_harness::ExitStatus::exited(0), run.status);

    const int64_t order = DemoJob::orderId;
    const int64_t text = DemoJob::textId;
    EXPECT_EQ((std::vector<WorkflowAnswer>{{order, 0}, {order, 1}, {order, 2}, {order, 11}, {order, 12}, {order, 7}}),
              workflowAnswers(run.serverReceived, true))
        << "received, read, accepted, started, step 2, completed";
    EXPECT_EQ((std::vector<WorkflowAnswer>{{text, 0}, {text, 1}}), workflowAnswers(run.serverReceived, false));
    EXPECT_EQ(std::vector<std::string>{DemoJob::answer}, driverTextsReceived(run.serverReceived));

    const std::string shown = screen.str();
    const std::string firstLines = shown.substr(0, shown.find('\n', shown.find('\n') + 1));
    EXPECT_EQ(0u, shown.find("qrvd is started as\n ")) << shown;
    EXPECT_NE(std::string::npos, firstLines.find(daemon_harness::programUnderTest().path + " --db ")) << firstLines;
    EXPECT_EQ(6u, occurrences(shown, "data-ack OrderWorkflowMsg")) << shown;
    EXPECT_EQ(2u, occurrences(shown, "data-ack TextMessageWorkflowMsg")) << shown;
    EXPECT_EQ(1u, occurrences(shown, "data-ack DVTextMessageMsg")) << shown;
}

} // namespace
} // namespace daemon_e2e
