/*
 * Exercises the tools that propose one-time and recurring blocks and the one that extends a
 * running block, against a real tracker on a test clock. The suggestion tools return a JSON result
 * for the model and, on success, a staged proposal for the user to review; they start no block
 * themselves. extendActiveBlock works differently: it changes the tracker at once and returns just
 * the JSON text. Arguments go in as the JSON text a model would send, and results are compared
 * with exact messages or parsed objects.
 */
#include "agent/tools/BlockTools.h"

#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "tracker/TrackerFixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace vesper;
using namespace vesper::agent;
using namespace vesper::agent::tools;
using vesper::test::TrackerFixture;

namespace {

// Text that is no JSON object gives an empty object, so the checks that follow fail on missing
// values.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

struct BlockFixture : TrackerFixture
{
    // Must stay ahead of the two groups: their initialisers call addGroup, which already uses the
    // tracker.
    std::unique_ptr<AppUsageTracker> tracker = makeTracker();
    QUuid social = addGroup(QStringLiteral("Social"));
    QUuid games = addGroup(QStringLiteral("Games"));

    // The id is looked up by name after creation, so the name must be one that resolves to the new
    // group. Each group blocks one site made from its name, for example social.example for
    // "Social".
    QUuid addGroup(const QString& name)
    {
        EXPECT_TRUE(
            tracker->rules().createAppGroup(name, {}, {name.toLower() + QStringLiteral(".example")}, {}, false));
        return resolveGroup(std::nullopt, std::nullopt, name, *tracker)->id;
    }
    QString ref(const QUuid& group) const { return groupRef(*tracker, group); }
};

} // namespace

TEST(BlockTools, RefuseInOrderAndStageNothing)
{
    BlockFixture fixture;
    const auto daily = SuggestionSource::dailyRecommendation;
    const auto chat = SuggestionSource::chat;
    // Several cases hold two mistakes at once to fix the order of the checks. The daily case with
    // a blank message and mode "bad" reports the message, so that is checked before the mode.
    // Without a mode the block counts as scheduled, hence the demand for start and end times. A
    // duration given as the string "10" is refused, not converted.
    const struct
    {
        bool recurring;
        SuggestionSource source;
        const char* arguments;
        const char* error;
    } cases[] = {
        {false, chat, R"({"duration_minutes":"10"})", "Invalid arguments for suggest_one_time_block."},
        {true, chat, "[]", "Invalid arguments for suggest_recurring_block."},
        {false, chat, R"({"group_name":"Work"})", "Could not find that group. Use list_current_groups first."},
        {true, daily, R"({"group_name":"games","mode":"bad","recommendation_message":"  "})",
         "recommendation_message is required for a daily recommendation."},
        {false, daily, R"({"group_name":"games","recommendation_message":"Rest","recommendation_category":"x"})",
         "recommendation_category is required for a daily recommendation."},
        {true, chat, R"({"group_name":"games","mode":"usage_limit"})",
         "minutes_per_day is required when mode is usage_limit."},
        {true, chat, R"({"group_name":"games"})",
         "start_time and end_time are required in HH:mm format when mode is scheduled."},
        {true, chat, R"({"group_name":"games","start_time":"noon","end_time":"9pm"})",
         "start_time and end_time are required in HH:mm format when mode is scheduled."},
        {true, chat, R"({"group_name":"games","mode":"weekly"})",
         "mode must be one of: scheduled, usage_limit, always."},
    };
    for (const auto& testCase : cases) {
        const QString arguments = QString::fromUtf8(testCase.arguments);
        const BlockSuggestionOutcome outcome = testCase.recurring
                                                   ? suggestRecurringBlock(arguments, *fixture.tracker, testCase.source)
                                                   : suggestOneTimeBlock(arguments, *fixture.tracker, testCase.source);
        EXPECT_EQ(outcome.result, failureResult(QString::fromUtf8(testCase.error))) << testCase.arguments;
        EXPECT_FALSE(outcome.staged.has_value()) << testCase.arguments;
    }
}

TEST(BlockTools, ClampDurationsAndStageTheProposalForReview)
{
    BlockFixture fixture;
    // A missing duration becomes 60, while values out of range are moved to the nearest limit: 0
    // to 1 and 5000 to 1440, a full day. "soc" shows that part of a group's name is enough to find
    // it.
    const struct
    {
        const char* arguments;
        qint64 minutes;
    } cases[] = {{R"({"group_name":"soc"})", 60},
                 {R"({"group_name":"soc","duration_minutes":0})", 1},
                 {R"({"group_name":"soc","duration_minutes":5000})", 1440}};
    QUuid firstID;
    for (const auto& testCase : cases) {
        const BlockSuggestionOutcome outcome =
            suggestOneTimeBlock(QString::fromUtf8(testCase.arguments), *fixture.tracker, SuggestionSource::chat);
        // The whole object is compared, so an extra key fails as well. In a chat suggestion the
        // recommendation fields are present but empty.
        const QJsonObject expected{{"success", true},
                                   {"requires_ui_review", true},
                                   {"group_ref", fixture.ref(fixture.social)},
                                   {"group_name", "Social"},
                                   {"duration_minutes", testCase.minutes},
                                   {"strict_mode", false},
                                   {"recommendation_message", ""},
                                   {"recommendation_category", ""}};
        EXPECT_EQ(parsed(outcome.result), expected) << testCase.arguments;
        ASSERT_TRUE(outcome.staged.has_value());
        EXPECT_EQ(outcome.staged->kind, AgentBlockSuggestion::Kind::oneTime(testCase.minutes));
        // Overwritten on each pass, so after the loop it holds the id of the third proposal.
        firstID = outcome.staged->id;
    }

    // Moves the clock away from the time of the earlier proposals, so that createdAt has to be
    // taken at the moment of this call.
    fixture.clock->advance(5);
    // Covers the tidying of input: the group reference is found in lower case, the line break and
    // outer spaces in the message collapse to "Take a break", and the category becomes
    // restore_deleted_rule. In the raw string, \n is the JSON escape, which turns into a line
    // break when parsed.
    const BlockSuggestionOutcome daily = suggestOneTimeBlock(
        QStringLiteral(R"({"group_ref":"%1","strict_mode":true,"recommendation_message":" Take\n a break ",
                          "recommendation_category":"Restore-Deleted-Rule"})")
            .arg(fixture.ref(fixture.games).toLower()),
        *fixture.tracker, SuggestionSource::dailyRecommendation);
    EXPECT_EQ(parsed(daily.result).value(QStringLiteral("recommendation_category")).toString(),
              QStringLiteral("restore_deleted_rule"));
    ASSERT_TRUE(daily.staged.has_value());
    const AgentBlockSuggestion staged = *daily.staged;
    EXPECT_NE(staged.id, firstID);
    EXPECT_EQ(staged.groupID, fixture.games);
    EXPECT_TRUE(staged.strictMode);
    EXPECT_EQ(staged.recommendationMessage, QStringLiteral("Take a break"));
    EXPECT_EQ(staged.createdAt, fixture.clock->now());
    EXPECT_EQ(staged.source, SuggestionSource::dailyRecommendation);
}

TEST(BlockTools, RecurringModesKeepTheTimesAsPassedAndClampAllowances)
{
    BlockFixture fixture;
    // The proposal holds minutes of the day while the result repeats the times as written: "9pm"
    // is 21 * 60 = 1260 and "07:00" is 420. An end before the start is accepted. Allowances are
    // clamped to between 5 and 1440 minutes, and the mode is read without regard to case or outer
    // spaces.
    const struct
    {
        const char* arguments;
        AgentBlockSuggestion::Kind kind;
        QJsonObject keys;
    } cases[] = {
        {R"({"group_name":"Games","mode":" ALWAYS "})",
         AgentBlockSuggestion::Kind::recurringAlways(),
         {{"mode", "always"}}},
        {R"({"group_name":"Games","mode":"usage_limit","minutes_per_day":2})",
         AgentBlockSuggestion::Kind::recurringUsageLimit(5),
         {{"mode", "usage_limit"}, {"minutes_per_day", 5}}},
        {R"({"group_name":"Games","mode":"usage_limit","minutes_per_day":2000})",
         AgentBlockSuggestion::Kind::recurringUsageLimit(1440),
         {{"mode", "usage_limit"}, {"minutes_per_day", 1440}}},
        {R"({"group_name":"Games","start_time":"9pm","end_time":"07:00"})",
         AgentBlockSuggestion::Kind::recurringScheduled(1260, 420),
         {{"mode", "scheduled"}, {"start_time", "9pm"}, {"end_time", "07:00"}}},
    };
    for (const auto& testCase : cases) {
        const BlockSuggestionOutcome outcome =
            suggestRecurringBlock(QString::fromUtf8(testCase.arguments), *fixture.tracker, SuggestionSource::chat);
        const QJsonObject result = parsed(outcome.result);
        for (auto it = testCase.keys.begin(); it != testCase.keys.end(); ++it)
            EXPECT_EQ(result.value(it.key()), it.value()) << testCase.arguments << " " << it.key().toStdString();
        // Seven keys are common to all modes; the rest are those listed for the case. This catches
        // a key of another mode slipping into the result.
        EXPECT_EQ(result.size(), 7 + testCase.keys.size()) << testCase.arguments;
        ASSERT_TRUE(outcome.staged.has_value()) << testCase.arguments;
        EXPECT_EQ(outcome.staged->kind, testCase.kind) << testCase.arguments;
    }
}

TEST(BlockTools, ExtendsTheChosenRunningBlockAtOnce)
{
    BlockFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    // Two equal blocks for one group, both ending at now + 600 seconds, set up the tie that is
    // settled further down. The strict one for Games ends last, at now + 1200.
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.social, 600, false, 0, 0));
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.social, 600, false, 0, 0));
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.games, 1200, true, 0, 0));
    // A copy taken before anything is extended: it keeps the ids and the order of the list, but
    // its end times go out of date.
    const QList<SessionBlock> blocks = tracker.sessionBlocks();
    // Reads the tracker anew each time, because the copy above does not follow the extensions.
    const auto endOf = [&](const QUuid& id) {
        for (const SessionBlock& block : tracker.sessionBlocks()) {
            if (block.id == id)
                return block.blockedUntil;
        }
        return Date();
    };
    const QUuid strictGames = [&] {
        for (const SessionBlock& block : blocks) {
            if (block.groupID == fixture.games)
                return block.id;
        }
        return QUuid();
    }();
    const Date now = fixture.clock->now();

    // An empty object extends the block that ends last (the strict one) by 30 minutes.
    QJsonObject result = parsed(extendActiveBlock(QString(), tracker));
    EXPECT_EQ(result.value(QStringLiteral("added_minutes")).toInt(), 30);
    EXPECT_EQ(result.value(QStringLiteral("old_blocked_until")).toString(), QStringLiteral("2024-06-11T12:20:00Z"));
    EXPECT_EQ(result.value(QStringLiteral("new_blocked_until")).toString(), QStringLiteral("2024-06-11T12:50:00Z"));
    EXPECT_EQ(result.value(QStringLiteral("group_ref")).toString(), fixture.ref(fixture.games));
    // The end moves from 1200 to 1200 + 30 * 60 = 3000 seconds after now. Being strict does not
    // prevent a block from being made longer.
    EXPECT_EQ(endOf(strictGames), now + 3000);
    // The extension takes effect directly and leaves no suggestion waiting for approval.
    EXPECT_FALSE(tracker.pendingAgentBlockSuggestion().has_value());

    // Of two blocks of the group that end together the first in the list; the minutes are clamped.
    result = parsed(extendActiveBlock(QStringLiteral(R"({"group_name":"social","add_minutes":-10})"), tracker));
    EXPECT_EQ(result.value(QStringLiteral("added_minutes")).toInt(), 1);
    const SessionBlock& listedFirst = *std::find_if(blocks.cbegin(), blocks.cend(),
                                                    [&](const SessionBlock& b) { return b.groupID == fixture.social; });
    // The -10 is raised to 1 minute, so 600 + 60 = 660 seconds. A negative number can therefore
    // not shorten a block.
    EXPECT_EQ(endOf(listedFirst.id), now + 660);

    const QString blockRef = blockRefs(tracker).value(strictGames);
    result =
        parsed(extendActiveBlock(QStringLiteral(R"({"block_ref":"%1","add_minutes":5000})").arg(blockRef), tracker));
    EXPECT_EQ(result.value(QStringLiteral("added_minutes")).toInt(), 1440);
    // 5000 is cut to 1440 minutes, which is 86400 seconds, added on top of the 3000 reached by the
    // first extension.
    EXPECT_EQ(endOf(strictGames), now + 3000 + 86400);
}

TEST(BlockTools, ANameThatMatchesNothingExtendsNothing)
{
    BlockFixture fixture;
    AppUsageTracker& tracker = *fixture.tracker;
    ASSERT_TRUE(tracker.rules().startSessionBlock(fixture.games, 1200, true, 0, 0));
    const Date end = tracker.sessionBlocks().first().blockedUntil;
    ASSERT_TRUE(tracker.rules().createRecurringBlock(fixture.social, RecurringBlock::Condition::always(), false, 0, 0));
    // A genuine reference, but to a recurring block. Only one-time blocks can be extended, so it
    // has to be treated like an unknown one.
    const QString recurringRef = blockRefs(tracker).value(tracker.recurringBlocks().first().id);
    const QString noMatch = failureResult(QStringLiteral("No matching active one-time block found to extend."));
    // A Games block is running throughout. Once the arguments name a block or group, a miss must
    // not fall back to the block that ends last, as empty arguments do. "social" is an existing
    // group, but it has no one-time block.
    for (const QString& arguments :
         {QStringLiteral(R"({"block_ref":"blk_00000000"})"), QStringLiteral(R"({"block_ref":"%1"})").arg(recurringRef),
          QStringLiteral(R"({"block_id":"%1"})").arg(QUuid::createUuid().toString()),
          QStringLiteral(R"({"group_name":"social"})"), QStringLiteral(R"({"group_ref":"grp_FFFFFFFF"})"),
          QStringLiteral(R"({"group_name":"Work"})")}) {
        EXPECT_EQ(extendActiveBlock(arguments, tracker), noMatch) << arguments.toStdString();
        EXPECT_EQ(tracker.sessionBlocks().first().blockedUntil, end) << arguments.toStdString();
    }
    // A wrongly typed value is reported as invalid arguments, although a block to extend exists.
    EXPECT_EQ(extendActiveBlock(QStringLiteral(R"({"add_minutes":"5"})"), tracker),
              failureResult(QStringLiteral("Invalid arguments for extend_active_block.")));

    // Brings the clock exactly to the block's end. At that instant it no longer counts as active,
    // so even an empty object finds nothing to extend.
    fixture.clock->advance(1200);
    EXPECT_EQ(extendActiveBlock(QStringLiteral("{}"), tracker), noMatch);
}
