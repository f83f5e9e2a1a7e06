/*
 * Pins how a tool call from the model is dispatched, using handlers that record what they receive.
 * executeToolCall answers with an error when the name is not offered or has no handler, or when
 * the arguments are too long; otherwise the handler of that name gets the call. The fixture owns
 * the tracker, the recording handlers and the table built from them, and its tests read
 * handlers.calls to see what got through. The tests without the fixture cover the real table, the
 * precedence rules within a batch, the results of skipped calls, the approval flags and
 * pretty-printing.
 */
#include "RecordingToolHandlers.h"

#include "agent/ToolCatalogue.h"
#include "agent/tools/AgentTools.h"
#include "support/AwaitTask.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesper::agent {
namespace {

OpenAIChatToolCall call(const QString& name, const QString& arguments = R"({"x":1})", const QString& id = "call-1")
{
    return {.id = id, .type = "function", .function = {.name = name, .arguments = arguments}};
}

class ToolDispatchTest : public ::testing::Test
{
protected:
    // Waits for the dispatch to finish and returns its result text. With the default list every
    // chat tool counts as offered, so a refusal then comes from the name, the handler or the
    // arguments.
    QString execute(const OpenAIChatToolCall& toolCall, const QList<OpenAIToolDefinition>& offered = chatTools())
    {
        return vesper::test::awaitTask(agent::executeToolCall(table, toolCall, {.tracker = *tracker}, offered)).result;
    }

    // The order of these members matters: they are built from top to bottom, so the fixture must
    // precede the tracker it makes and the handlers must precede their table.
    vesper::test::TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker = fixture.makeTracker();
    test::RecordingToolHandlers handlers;
    ToolTable table = handlers.table();
};

TEST_F(ToolDispatchTest, EachNameReachesItsOwnHandlerWithTheArgumentsUnchanged)
{
    for (const OpenAIToolDefinition& tool : chatTools()) {
        const QString name = tool.function.name;
        // Emptied for each tool, so that the size check below counts this one call and not those
        // of the tools before it.
        handlers.calls.clear();
        // The odd spacing would be lost if the arguments were parsed and written out again before
        // they reached the handler.
        EXPECT_EQ(execute(call(name, " {\"raw\" : true} ")), R"({"success":true,"tool":")" + name + R"("})");
        ASSERT_EQ(handlers.calls.size(), 1) << name.toStdString();
        const auto& recorded = handlers.calls[0];
        EXPECT_EQ(recorded.tool, name);
        EXPECT_EQ(recorded.arguments, " {\"raw\" : true} ");
        EXPECT_EQ(recorded.tracker, tracker.get());
    }
}

TEST_F(ToolDispatchTest, UnknownNamesAndEmptyHandlersGiveTheUnmatchedResult)
{
    // Differs from suggest_group only in case, so this also pins that names are matched
    // case-sensitively.
    EXPECT_EQ(execute(call("Suggest_Group")), R"({"error":"Unknown tool name: Suggest_Group","success":false})");
    EXPECT_EQ(execute(call("")), R"({"error":"Unknown tool name: ","success":false})");
    const auto listBlocks = std::find_if(table.begin(), table.end(),
                                         [](const AgentTool& tool) { return tool.name() == "list_current_blocks"; });
    ASSERT_NE(listBlocks, table.end());
    // The row and its name stay in the table; only its handler is emptied. Finding the name is
    // therefore not enough: the handler must be checked before it is called.
    listBlocks->handler = nullptr;
    EXPECT_EQ(execute(call("list_current_blocks")),
              R"({"error":"Unknown tool name: list_current_blocks","success":false})");
    EXPECT_TRUE(handlers.calls.isEmpty());
}

TEST_F(ToolDispatchTest, ArgumentsPastTheLimitReachNoHandler)
{
    // 256 KiB of UTF-8 exactly still goes through; one byte more, or as many characters of two bytes, does not.
    const QString prefix = R"({"group_name":")";
    const QString suffix = R"("})";
    // The prefix has 15 characters and the suffix 2, all of one byte, so 262144 - 17 = 262127
    // letters fill the limit exactly.
    const QString atLimit = prefix + QString(kMaximumToolArgumentsBytes - prefix.size() - suffix.size(), u'a') + suffix;
    ASSERT_EQ(atLimit.toUtf8().size(), kMaximumToolArgumentsBytes);
    EXPECT_EQ(execute(call("suggest_group", atLimit)), R"({"success":true,"tool":"suggest_group"})");
    const QString oneOver = prefix + u'a' + atLimit.mid(prefix.size());
    // 131072 characters of two bytes each make 262144 bytes, and the 17 around them bring the
    // total past the limit. The string has only 131089 characters, so a limit on characters would
    // let it through.
    const QString wide = prefix + QString(kMaximumToolArgumentsBytes / 2, QChar(0xe9)) + suffix;
    for (const QString& arguments : {oneOver, wide}) {
        for (const QString name : {"suggest_group", "update_group", "suggest_group_with_block"}) {
            EXPECT_EQ(execute(call(name, arguments)),
                      R"({"error":"The arguments of )" + name + R"( are too long: at most 256 KiB.","success":false})");
        }
    }
    // The one recorded call is the one exactly at the limit; the six refused ones added nothing.
    EXPECT_EQ(handlers.calls.size(), 1);
}

TEST_F(ToolDispatchTest, AToolTheRequestDidNotOfferReachesNoHandler)
{
    // The daily run never offers the extension, which would take effect at once without the user's approval.
    const QList<OpenAIToolDefinition> daily = dailyRecommendationTools();
    // These tools are in the table with handlers, yet the answer is the same as for a name that
    // does not exist.
    for (const QString name : {"extend_active_block", "suggest_group", "suggest_one_time_block"}) {
        EXPECT_EQ(execute(call(name, R"({"add_minutes":60})"), daily),
                  R"({"error":"Unknown tool name: )" + name + R"(","success":false})");
    }
    EXPECT_TRUE(handlers.calls.isEmpty());
    EXPECT_EQ(execute(call("suggest_group_with_block"), daily),
              R"({"success":true,"tool":"suggest_group_with_block"})");
    // With the full list the same tool goes through, which shows that the refusal above came from
    // the offered list and not from the table.
    EXPECT_EQ(execute(call("extend_active_block")), R"({"success":true,"tool":"extend_active_block"})");
    EXPECT_EQ(handlers.calledTools(), (QStringList{"suggest_group_with_block", "extend_active_block"}));
}

TEST(ToolDispatch, EachToolHasOneRowWithAHandlerAndTheOfferedDefinition)
{
    // A second row of a name would never be reached: the lookup stops at the first.
    QSet<QString> names;
    QList<OpenAIToolDefinition> definitions;
    for (const AgentTool& tool : tools::agentToolTable()) {
        EXPECT_FALSE(names.contains(tool.name())) << tool.name().toStdString();
        names.insert(tool.name());
        EXPECT_TRUE(bool(tool.handler)) << tool.name().toStdString();
        definitions.append(tool.definition);
    }
    // Lists compare element by element, so the rows of the table must also stand in the order of
    // chatTools().
    EXPECT_EQ(definitions, chatTools());
}

// A bundle anywhere in the batch skips the plain group and both kinds of suggested block. Without
// a bundle, a group in this batch or an earlier one skips only the blocks. The position within the
// batch does not matter, and a bundle itself runs even after an earlier group.
TEST(ToolDispatch, WhichCallsOfABatchAreSkipped)
{
    constexpr std::nullopt_t run = std::nullopt;
    constexpr auto bundled = SkipReason::bundledSuggestionPrecedence;
    constexpr auto groupFirst = SkipReason::suggestGroupPrecedence;
    const struct
    {
        const char* name;
        QStringList batch;
        bool groupStagedEarlier;
        // One entry for each call, at the same position as in the batch; an empty one means that
        // the call runs.
        QList<std::optional<SkipReason>> decisions;
    } cases[] = {
        {"a group and a one-time block", {"suggest_group", "suggest_one_time_block"}, false, {run, groupFirst}},
        {"the block before the group", {"suggest_one_time_block", "suggest_group"}, false, {groupFirst, run}},
        {"a recurring block after the group", {"suggest_recurring_block", "suggest_group"}, false, {groupFirst, run}},
        {"a bundle and a group", {"suggest_group_with_block", "suggest_group"}, false, {run, bundled}},
        {"a group before a bundle", {"suggest_group", "suggest_group_with_block"}, false, {bundled, run}},
        {"a bundle wins over group and blocks",
         {"suggest_one_time_block", "suggest_group", "suggest_group_with_block", "suggest_recurring_block"},
         false,
         {bundled, bundled, run, bundled}},
        {"two bundles both run", {"suggest_group_with_block", "suggest_group_with_block"}, false, {run, run}},
        {"a group staged in an earlier batch",
         {"suggest_recurring_block", "list_current_groups"},
         true,
         {groupFirst, run}},
        {"a bundle after an earlier group", {"suggest_group_with_block"}, true, {run}},
        {"blocks alone", {"suggest_one_time_block", "suggest_recurring_block"}, false, {run, run}},
        {"other tools always run",
         {"suggest_group", "extend_active_block", "edit_block", "Suggest_One_Time_Block"},
         false,
         {run, run, run, run}},
    };
    for (const auto& testCase : cases) {
        QList<OpenAIChatToolCall> calls;
        // Every call gets the same default id here, so the decisions have to go by position; keyed
        // by id, they would run into each other.
        for (const QString& name : testCase.batch)
            calls.append(call(name));
        EXPECT_EQ(precedenceOfBatch(calls, testCase.groupStagedEarlier), testCase.decisions) << testCase.name;
    }
}

TEST(ToolDispatch, SkipResultsHaveSortedKeysAndTheirTexts)
{
    // Compared as text and not as parsed JSON, so the key order and the compact form count as well
    // as the values.
    EXPECT_EQ(skipResult(SkipReason::bundledSuggestionPrecedence),
              R"({"message":"The combined group-and-block suggestion is the only staged suggestion in this turn.",)"
              R"("reason":"bundled_suggestion_precedence","skipped":true,"success":false})");
    EXPECT_EQ(skipResult(SkipReason::suggestGroupPrecedence),
              R"({"message":"suggest_group has precedence in this turn. Ask the user to clarify whether to create a )"
              R"(new group suggestion or use an existing group first.","reason":"suggest_group_precedence",)"
              R"("skipped":true,"success":false})");
}

// One of the two flags is enough, and a false one does not cancel the other. Only the JSON value
// true counts, not 1 or "yes", and text that is not a JSON object asks for nothing.
TEST(ToolDispatch, WhichResultsAskForApproval)
{
    const struct
    {
        const char* result;
        bool approval;
    } cases[] = {
        {R"({"requires_ui_review": true})", true},
        {R"({"requires_user_approval": true, "success": true})", true},
        {R"({"requires_user_approval": "yes"})", false},
        {R"({"requires_user_approval": 1})", false},
        {R"({"requires_ui_review": false, "requires_user_approval": true})", true},
        {R"({"requires_ui_review": 1})", false},
        {R"({"requires_ui_review": false})", false},
        {R"({"success": true})", false},
        {"not JSON", false},
        {R"([{"requires_ui_review": true}])", false},
        {"", false},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(test::toolResultRequiresApproval(testCase.result), testCase.approval) << testCase.result;
}

TEST(ToolDispatch, PrettyPrinting)
{
    // Blank input prints as an empty object and not as an empty string.
    EXPECT_EQ(prettyPrintedJSON("  "), "{}");
    EXPECT_EQ(prettyPrintedJSON("[1,2]"), "[\n    1,\n    2\n]");
    // Objects come out with sorted keys, four spaces a level and no line break at the end.
    EXPECT_EQ(prettyPrintedJSON(R"( {"b":1,"a":[true]} )"), "{\n    \"a\": [\n        true\n    ],\n    \"b\": 1\n}");
    EXPECT_EQ(prettyPrintedJSON(R"( "text" )"), R"("text")");
    EXPECT_EQ(prettyPrintedJSON(" 12 "), "12");
    // Text that does not parse comes back as it was, apart from the white space trimmed at both
    // ends.
    EXPECT_EQ(prettyPrintedJSON(" {oops\n"), "{oops");
    // It starts with a valid number but is not one JSON value as a whole, so it is kept as text
    // and not cut to 1.
    EXPECT_EQ(prettyPrintedJSON("1,2"), "1,2");
}

} // namespace
} // namespace vesper::agent
