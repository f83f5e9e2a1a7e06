/*
 * Checks that the agent leaves debug lines under its log category when a tool is called, when the
 * tool refuses its arguments, and when the rules refuse a suggestion the user approved. One log
 * capture spans both halves: first a direct executeToolCall, then an approval through the view
 * model on the same tracker.
 */
#include "agent/BlockAgentChatViewModel.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/tools/AgentTools.h"
#include "support/AwaitTask.h"
#include "support/CapturedLog.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

namespace vesper::agent {
namespace {

const QString kAgent = QStringLiteral("vesper.agent");

TEST(AgentLog, EachToolCallAndEachRefusalWritesADebugLine)
{
    vesper::test::TrackerFixture fixture;
    const std::unique_ptr<AppUsageTracker> tracker = fixture.makeTracker();
    // The capture has to exist before the first call, since the checks below search what it has
    // collected.
    const vesper::test::CapturedLog log;

    // A tool's refusal, as the model hears it.
    vesper::test::awaitTask(executeToolCall(
        tools::agentToolTable(),
        {.id = "call", .type = "function", .function = {toolnames::kSuggestOneTimeBlock, QStringLiteral("[]")}},
        {.tracker = *tracker}, chatTools()));
    EXPECT_TRUE(log.holds(kAgent, {"tool call", toolnames::kSuggestOneTimeBlock})) << qPrintable(log.text());
    EXPECT_TRUE(log.holds(kAgent, {"tool refused:", "Invalid arguments for suggest_one_time_block."}))
        << qPrintable(log.text());

    // The rules' refusal of a card the user approved.
    BlockAgentChatViewModel model(*fixture.clock);
    model.attach(tracker.get(), nullptr);
    // The null name is what makes the approval fail: the tracker refuses to create such a group
    // and sets its error message.
    model.setPendingGroupSuggestion(PendingGroupSuggestion{{.name = QString()}, QUuid::createUuid()});
    model.approveGroupSuggestion();
    // The next check dereferences the message, so the test must stop here if no refusal was
    // recorded.
    ASSERT_TRUE(tracker->errorMessage().has_value());
    EXPECT_TRUE(log.holds(kAgent, {"create_group", "refused:", *tracker->errorMessage()})) << qPrintable(log.text());
}

} // namespace
} // namespace vesper::agent
