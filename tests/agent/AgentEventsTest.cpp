/*
 * Pins the exact wording of three kinds of agent event text: the JSON line for a UI action, the
 * key=value line for a created block, and the short chat line made from the latter. The functions
 * under test take plain values and return strings, so the cases share nothing but two constants.
 * The output of uiBlockCreatedText is also fed to blockEventSummary, which reads fields back out
 * of that text, so a renamed or reordered key has to be changed on both sides. The last test
 * covers firstCapture, a regular expression helper that returns an optional string.
 */
#include "agent/AgentEvents.h"

#include "agent/AgentJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace vesper::agent {
namespace {

// This is 2025-03-07 14:05:09.75 UTC. The fraction is there to show that occurred_at drops it: the
// expected text ends in 14:05:09Z, where rounding would give 14:05:10Z.
constexpr Date kMoment(1741356309.75);
const QString kPrefix = "UI action event (ground truth): ";

TEST(AgentEvents, TheObjectHasSortedKeysAndTheDetailsWin)
{
    const QString text = uiActionEventText(
        "create_group", "success", {{"group_name", "Focus"}, {"suggestion_id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}},
        kMoment);
    // The whole string is compared, so key order counts: outcome comes after occurred_at although
    // the caller passes it before the details and the time.
    EXPECT_EQ(text, kPrefix + R"({"action":"create_group","group_name":"Focus","occurred_at":"2025-03-07T14:05:09Z",)"
                              R"("outcome":"success","source":"ui_action",)"
                              R"("suggestion_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");

    // The detail "source" collides with a key the event sets itself, and the caller's "x" replaces
    // "ui_action". The boolean has to stay a JSON boolean instead of becoming the string "true".
    const QString overridden =
        uiActionEventText("a", "b", {{"source", "x"}, {"strict", true}, {"path", "a/b"}}, kMoment);
    // Only the part after the prefix is JSON. Parsing it back keeps these checks independent of
    // how the slash in "a/b" is written in the text.
    const QJsonObject object = QJsonDocument::fromJson(overridden.mid(kPrefix.size()).toUtf8()).object();
    EXPECT_EQ(object.value("source"), QJsonValue("x"));
    EXPECT_EQ(object.value("strict"), QJsonValue(true));
    EXPECT_EQ(object.value("path"), QJsonValue("a/b"));
}

TEST(AgentEvents, AValueJsonCannotHoldGivesTheFixedFailureText)
{
    // JSON has no form for NaN, so the event is replaced as a whole by a fixed failure object
    // behind the same prefix; the action and outcome are lost with it.
    const QString failed = uiActionEventText("a", "b", {{"minutes", std::nan("")}}, kMoment);
    EXPECT_EQ(failed, kPrefix + R"({"success":false,"error":"Serialization failed"})");
    EXPECT_EQ(kSerializationFailedText.size(), 48);
    // The infinity sits in an object inside an array, so a check of the top-level details alone
    // would let it through.
    EXPECT_EQ(uiActionEventText("a", "b", {{"nested", QJsonArray{1, QJsonObject{{"x", INFINITY}}}}}, kMoment), failed);
}

TEST(AgentEvents, PiecesInTheirOrderForEachKind)
{
    // The id is given in lower case with braces; the event text prints it in upper case without
    // them.
    const QUuid suggestion("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    const QUuid group("{11111111-2222-3333-4444-555555555555}");
    // The submitted duration (25) differs from the suggested one (60) on purpose. Both are printed
    // as duration_minutes, the submitted one first, so a reader that takes the first match gets
    // what the user really started.
    CreatedBlockReport oneTime{.suggestionID = suggestion,
                               .groupID = group,
                               .groupName = "Deep Work",
                               .submitted = {.oneTimeDurationMinutes = 25, .breakMinutes = 5, .breakLimit = 1},
                               .suggestedKind = AgentBlockSuggestion::Kind::oneTime(60)};
    EXPECT_EQ(uiBlockCreatedText(oneTime),
              "ui_block_created source=agent_suggestion suggestion_id=6F9619FF-8B86-D011-B42D-00C04FC964FF "
              "group_id=11111111-2222-3333-4444-555555555555 group_name=\"Deep Work\" block_type=one_time "
              "strict_mode=false duration_minutes=25 break_minutes=5 break_limit=1 "
              "suggested_kind=one_time duration_minutes=60");

    // No group name is set here, which yields "Deleted Group". A condition in place of a one-time
    // duration makes the block type recurring, and its minutes 60 and 420 are printed as plain
    // numbers, not as 01:00 and 07:00.
    CreatedBlockReport recurring{.suggestionID = suggestion,
                                 .groupID = group,
                                 .strictMode = true,
                                 .submitted = {.condition = RecurringBlock::Condition::scheduled({60, 420})},
                                 .suggestedKind = AgentBlockSuggestion::Kind::recurringUsageLimit(30)};
    EXPECT_TRUE(uiBlockCreatedText(recurring).endsWith(
        "group_name=\"Deleted Group\" block_type=recurring strict_mode=true condition=scheduled "
        "start_minute_of_day=60 end_minute_of_day=420 break_minutes=0 break_limit=0 "
        "suggested_kind=recurring_usage_limit minutes_per_day=30"));
    recurring.submitted.condition = RecurringBlock::Condition::usageLimit(45);
    recurring.suggestedKind = AgentBlockSuggestion::Kind::recurringScheduled(1, 2);
    EXPECT_TRUE(uiBlockCreatedText(recurring).endsWith(
        "condition=usage_limit minutes_per_day=45 break_minutes=0 break_limit=0 "
        "suggested_kind=recurring_scheduled start_minute_of_day=1 end_minute_of_day=2"));
    recurring.submitted.condition = RecurringBlock::Condition::always();
    recurring.suggestedKind = AgentBlockSuggestion::Kind::recurringAlways();
    EXPECT_TRUE(uiBlockCreatedText(recurring).endsWith(
        "condition=always break_minutes=0 break_limit=0 suggested_kind=recurring_always"));

    // The line the chat makes of it takes the submitted minutes, not the proposed ones.
    EXPECT_EQ(blockEventSummary(uiBlockCreatedText(oneTime)), "Block started: Deep Work (25m).");
}

TEST(AgentEvents, TheTranscriptLineOfAContextEvent)
{
    // Details in the brackets come in a fixed order, strict before the length, and the brackets
    // vanish when there are none. An unknown block type such as weekly adds nothing, an empty or
    // absent name becomes "selected group", and a leading space is enough for the text not to
    // count as a created block.
    const struct
    {
        const char* text;
        const char* line;
    } cases[] = {
        {R"(ui_block_created group_name="Social" block_type=one_time strict_mode=true duration_minutes=45)",
         "Block started: Social (strict, 45m)."},
        {R"(ui_block_created group_name="Social" block_type=recurring strict_mode=false condition=always)",
         "Block started: Social (recurring, always)."},
        {R"(ui_block_created group_name="Social" block_type=recurring strict_mode=false condition=scheduled)",
         "Block started: Social (recurring, scheduled)."},
        {R"(ui_block_created group_name="Social" block_type=recurring condition=usage_limit minutes_per_day=30)",
         "Block started: Social (recurring, 30m/day)."},
        {R"(ui_block_created group_name="Social" block_type=recurring strict_mode=false)",
         "Block started: Social (recurring)."},
        {R"(ui_block_created group_name="Social" block_type=one_time strict_mode=false)", "Block started: Social."},
        {R"(ui_block_created group_name="" block_type=one_time duration_minutes=5)",
         "Block started: selected group (5m)."},
        {R"(ui_block_created group_name="A" block_type=weekly strict_mode=true)", "Block started: A (strict)."},
        {R"(ui_block_created)", "Block started: selected group."},
        {R"( ui_block_created group_name="Social")", "Block updated."},
        {"something else", "Block updated."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(blockEventSummary(testCase.text), testCase.line) << testCase.text;
}

TEST(AgentEvents, FirstCaptureNeedsAValidPatternAMatchAndAGroup)
{
    EXPECT_EQ(firstCapture("a=1 a=2", R"(a=(\d))"), "1");
    // The pattern matches, but without a capture group there is nothing to return.
    EXPECT_EQ(firstCapture("a=1", R"(a=\d)"), std::nullopt);
    EXPECT_EQ(firstCapture("a=1", R"(b=(\d))"), std::nullopt);
    // The raw string ends before the group is closed, so the pattern itself is invalid; that gives
    // nullopt like a failed match.
    EXPECT_EQ(firstCapture("a=1", R"(a=(\d)"), std::nullopt);
    // Here the pattern matches "ab" while its optional group takes no part. The result is nullopt,
    // not an empty string.
    EXPECT_EQ(firstCapture("ab", R"(a(x)?b)"), std::nullopt);
}

} // namespace
} // namespace vesper::agent
