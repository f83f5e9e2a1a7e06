/*
 * Drives evaluateActiveBlocks, the pass that turns rules, existing rows, usage and the current
 * time into new rows, a list of blocks in force and flags for what changed. The fixture carries
 * state from one pass to the next, so consecutive calls in a test act like successive ticks, and a
 * test with independent cases has to reset that state itself. The usage day starts at 4:00, and a
 * recurring rule's rows end 40 seconds after the pass that wrote them, so they need renewing while
 * the rule holds.
 */
#include "blocking/rules/ActiveBlockEvaluation.h"

#include "BlockingTestSupport.h"
#include "blocking/websites/WebsiteRules.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kMail = QStringLiteral("com.example.mail");
const QString kChat = QStringLiteral("com.example.chat");
const QString kGame = QStringLiteral("com.example.game");

// Builds the id expected for an entry: the prefix for its source, then the rule's UUID as text.
// The number ends the id, so "session-" with 10 gives one that ends in 000000000010.
QString entryID(const char* prefix, int n)
{
    return QString::fromLatin1(prefix) + uuidText(uuid(n));
}

/// Runs passes the way the tracker does: each pass starts from what the previous one wrote.
class Evaluation : public ::testing::Test
{
protected:
    // Evaluates once at the given time and stores the outcome for the next call. Groups, hard
    // block targets and the lock mode stay as the test set them. With evaluateUsageLimits false
    // the call is a plain tick, which holds usage limits already reached but does not start new
    // ones.
    ActiveBlockEvaluation pass(Date now, bool evaluateUsageLimits)
    {
        ActiveBlockEvaluationInput input{
            .now = now,
            .evaluateUsageLimits = evaluateUsageLimits,
            .rules = rules,
            .rows = rows,
            .hardBlockTargets = hardBlockTargets,
            .activeRecurringBlockIDs = activeIDs,
            .lastUsageLimitEvaluationDayStart = lastEvaluationDayStart,
            .lastAutomationStatePersistAt = lastPersistAt,
            .lockModeEnabled = lockModeEnabled,
            .dayStartHour = 4,
            .calendar = kBerlin,
        };
        // Usage is supplied through a callback that counts its calls, so a test can tell whether a
        // pass read it at all.
        TodayUsage today([this] {
            ++usageReads;
            return usage;
        });
        const ActiveBlockEvaluation result = evaluateActiveBlocks(input, today);
        // The pass may have dropped ended blocks, applied unlocks or cleared breaks, so the next
        // one has to start from these lists and not from the ones the test wrote.
        rules.sessionBlocks = result.sessionBlocks;
        rules.recurringBlocks = result.recurringBlocks;
        rows = result.rows;
        activeIDs = result.activeRecurringBlockIDs;
        lastEvaluationDayStart = result.lastUsageLimitEvaluationDayStart;
        // The time moves only when the pass asks to be saved, because the spacing between saves is
        // measured from the last save and not from the last pass.
        if (result.shouldPersist)
            lastPersistAt = now;
        return result;
    }

    BlockRules rules;
    BlockedRows rows;
    QList<HardBlockTarget> hardBlockTargets;
    QSet<QUuid> activeIDs;
    std::optional<Date> lastEvaluationDayStart;
    // Far enough back that the spacing between saves cannot hold up the first pass.
    Date lastPersistAt = Date::distantPast();
    bool lockModeEnabled = true;
    UsagePair usage;
    int usageReads = 0;
};

} // namespace

using ActiveBlockEvaluationTest = Evaluation;

// A target held by several rules gets one row with the latest end and the greatest strength. For
// mail, a soft hold until 10:00:40 and a hard one until 11:00 become a hard row until 11:00.
TEST_F(ActiveBlockEvaluationTest, RowsMergeAcrossRules)
{
    // Mail is in both groups: a strict one-time block until 11:00 and a non-strict always rule (now + 40 s).
    rules.appGroups = {group(1, QStringLiteral("Focus"), {kMail}, {QStringLiteral("news.com")}),
                       group(2, QStringLiteral("Always"), {kMail, kChat})};
    rules.sessionBlocks = {oneTime(10, 1, june11(11), true)};
    rules.recurringBlocks = {recurring(20, 2, RecurringBlock::Condition::always())};
    const Date now = june11(10);
    const ActiveBlockEvaluation result = pass(now, true);

    EXPECT_TRUE(result.rowsChanged);
    // Sorted by end: chat (10:00:40, soft) before mail (11:00, hard and locked from the strict block).
    EXPECT_EQ(result.rows.apps,
              (QList<BlockedApp>{appRow(kChat, now + 40), appRow(kMail, june11(11), BlockStrength::hard, true)}));
    // The site is listed in the strict block's group only, so its row takes its end and strength
    // from that block alone.
    EXPECT_EQ(result.rows.websites,
              (QList<BlockedWebsite>{websiteRow(QStringLiteral("news.com"), june11(11), BlockStrength::hard, true)}));

    // Without lock mode a strict hold gives hard rows that take no part in the lock.
    rows = {};
    lockModeEnabled = false;
    EXPECT_EQ(pass(now, true).rows.apps.at(1), appRow(kMail, june11(11), BlockStrength::hard, false));
}

TEST_F(ActiveBlockEvaluationTest, DaytimeWindowEndsAtItsEndMinuteAndIsReleasedAtOnce)
{
    rules.appGroups = {
        group(1, QStringLiteral("Work"), {kGame}, {QStringLiteral("games.com")}, {QStringLiteral("free games")})};
    RecurringBlock rule = recurring(20, 1, window(9, 0, 17, 0), true);
    rule.breakLimitCount = 2;
    rule.breakDurationMinutes = 10;
    rule.breaksUsedCount = 1;
    // This break ended before the first pass, so it no longer lifts the block. It and the used
    // count are there to be cleared when the window ends.
    rule.activeBreakUntil = june11(15);
    rules.recurringBlocks = {rule};

    const ActiveBlockEvaluation inside = pass(june11(16, 59, 59), false);
    EXPECT_EQ(inside.activeRecurringBlockIDs, QSet<QUuid>{rule.id});
    // 16:59:59 plus 40 seconds, which lies beyond the end of the window. Without a release the row
    // would outlast its rule.
    const Date rowEnd = june11(17, 0, 39);
    EXPECT_EQ(inside.rows.apps, (QList<BlockedApp>{appRow(kGame, rowEnd, BlockStrength::hard, true)}));
    // The keyword travels as its pseudo-host.
    EXPECT_EQ(inside.rows.websites,
              (QList<BlockedWebsite>{websiteRow(QStringLiteral("games.com"), rowEnd, BlockStrength::hard, true),
                                     websiteRow(QStringLiteral("vesper-keyword--free%20games.vesper"), rowEnd,
                                                BlockStrength::hard, true)}));
    EXPECT_EQ(inside.activeBlockEntries,
              (QList<ActiveBlockEntry>{{.id = entryID("recurring-", 20),
                                        .source = ActiveBlockEntry::Source::recurring,
                                        .groupName = QStringLiteral("Work"),
                                        .strictMode = true,
                                        .subtitle = QStringLiteral("Scheduled 9:00 AM-5:00 PM"),
                                        .blockedUntil = std::nullopt}}));

    // The end minute is exclusive, so the rule stops at 17:00:00 exactly. A plain tick is enough
    // to release it.
    const ActiveBlockEvaluation after = pass(june11(17), false);
    EXPECT_TRUE(after.activeRecurringBlockIDs.isEmpty());
    EXPECT_TRUE(after.activeBlockEntries.isEmpty());
    EXPECT_EQ(after.rows, BlockedRows{}) << "released at once, not 40 s later";
    // The window occurrence is over, so its breaks are forgotten and the next one starts with none
    // used.
    EXPECT_EQ(after.recurringBlocks.at(0).breaksUsedCount, 0);
    EXPECT_EQ(after.recurringBlocks.at(0).activeBreakUntil, std::nullopt);
    EXPECT_TRUE(after.recurringBlocksRewritten);
    // Saving is requested although the previous pass ran only one second earlier.
    EXPECT_TRUE(after.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, EachRuleStateDecidesWhetherTheRuleIsInForce)
{
    const Date now = june11(12);
    const auto recurringEntry = [](const QString& subtitle, bool strict) {
        return ActiveBlockEntry{.id = entryID("recurring-", 20),
                                .source = ActiveBlockEntry::Source::recurring,
                                .groupName = QStringLiteral("Work"),
                                .strictMode = strict,
                                .subtitle = subtitle};
    };
    const auto sessionEntry = [](bool strict) {
        return ActiveBlockEntry{.id = entryID("session-", 10),
                                .source = ActiveBlockEntry::Source::session,
                                .groupName = QStringLiteral("Work"),
                                .strictMode = strict,
                                .subtitle = QStringLiteral("One-time session"),
                                .blockedUntil = june11(13)};
    };
    const RecurringBlock always = recurring(20, 1, RecurringBlock::Condition::always());
    RecurringBlock disabled = always;
    disabled.isEnabled = false;
    // A pause is exclusive at its end: one that lasts until a second from now still suspends the
    // rule, while one that ends exactly now does not.
    RecurringBlock pausedASecondLonger = always;
    pausedASecondLonger.temporaryDisableUntil = now + 1;
    RecurringBlock pauseEndingNow = always;
    pauseEndingNow.temporaryDisableUntil = now;
    RecurringBlock strictQueued = recurring(20, 1, RecurringBlock::Condition::always(), true);
    // An unlock takes effect one hour after it was requested. At 12:00 a request from 11:30 is
    // still waiting, and one from 11:00 is due to the second.
    strictQueued.strictUnlockRequestedAt = june11(11, 30);
    RecurringBlock strictDue = strictQueued;
    strictDue.strictUnlockRequestedAt = june11(11);
    RecurringBlock onBreak = always;
    onBreak.breakDurationMinutes = 10;
    onBreak.breakLimitCount = 1;
    onBreak.breaksUsedCount = 1;
    onBreak.activeBreakUntil = june11(12, 5);
    // This is the start of the current usage day, so the daily reset leaves the break counters
    // alone.
    onBreak.breakUsageDayStart = june11(4);
    // The row of a non-strict recurring rule ends a fixed horizon after the pass, whatever the
    // rule's own condition says about its end.
    const QList<BlockedApp> softRuleRow{appRow(kMail, now + kRecurringRowHorizon)};

    struct Case
    {
        const char* name;
        QList<SessionBlock> sessionBlocks;
        QList<RecurringBlock> recurringBlocks;
        QList<ActiveBlockEntry> entries;
        QList<BlockedApp> apps;
    };
    // The cases sit on the boundaries: starts are inclusive, ends exclusive. A rule on a break
    // keeps its entry but gives no row, and the entry reports strict mode even though the rule
    // itself is not strict.
    const Case cases[] = {
        {"an always rule", {}, {always}, {recurringEntry(QStringLiteral("Always on"), false)}, softRuleRow},
        {"a disabled rule", {}, {disabled}, {}, {}},
        {"a rule paused a second longer", {}, {pausedASecondLonger}, {}, {}},
        {"a rule whose pause ends at this instant",
         {},
         {pauseEndingNow},
         {recurringEntry(QStringLiteral("Always on"), false)},
         softRuleRow},
        {"a window at its start minute",
         {},
         {recurring(20, 1, window(12, 0, 13, 0))},
         {recurringEntry(QStringLiteral("Scheduled 12:00 PM-1:00 PM"), false)},
         softRuleRow},
        {"a window at its end minute", {}, {recurring(20, 1, window(11, 0, 12, 0))}, {}, {}},
        {"a strict rule whose unlock is not yet due",
         {},
         {strictQueued},
         {recurringEntry(QStringLiteral("Always on"), true)},
         {appRow(kMail, now + kRecurringRowHorizon, BlockStrength::hard, true)}},
        {"a strict rule whose unlock is due",
         {},
         {strictDue},
         {recurringEntry(QStringLiteral("Always on"), false)},
         softRuleRow},
        {"a rule on a break", {}, {onBreak}, {recurringEntry(QStringLiteral("Always on • Break active"), true)}, {}},
        {"a one-time block", {oneTime(10, 1, june11(13))}, {}, {sessionEntry(false)}, {appRow(kMail, june11(13))}},
        {"a strict one-time block",
         {oneTime(10, 1, june11(13), true)},
         {},
         {sessionEntry(true)},
         {appRow(kMail, june11(13), BlockStrength::hard, true)}},
        {"a one-time block that ends at this instant", {oneTime(10, 1, now)}, {}, {}, {}},
    };
    for (const Case& testCase : cases) {
        // The previous pass wrote its own results into the rules, so they are rebuilt whole. Rows
        // and active ids are cleared as well, or a rule left over from one case would be released
        // in the next.
        rules = {.appGroups = {group(1, QStringLiteral("Work"), {kMail})},
                 .sessionBlocks = testCase.sessionBlocks,
                 .recurringBlocks = testCase.recurringBlocks};
        rows = {};
        activeIDs.clear();
        const ActiveBlockEvaluation result = pass(now, true);
        EXPECT_EQ(result.activeBlockEntries, testCase.entries) << testCase.name;
        EXPECT_EQ(result.rows.apps, testCase.apps) << testCase.name;
        // The rule counts as active exactly when it has its entry.
        const bool hasRuleEntry = std::ranges::any_of(testCase.entries, [](const ActiveBlockEntry& entry) {
            return entry.source == ActiveBlockEntry::Source::recurring;
        });
        EXPECT_EQ(result.activeRecurringBlockIDs.contains(uuid(20)), hasRuleEntry) << testCase.name;
    }
}

// A window whose start is later than its end runs across midnight. From 22:00 to 7:00 it holds
// late in the evening and again early in the morning.
TEST_F(ActiveBlockEvaluationTest, OvernightWindow)
{
    rules.appGroups = {group(1, QStringLiteral("Night"), {kGame})};
    rules.recurringBlocks = {recurring(20, 1, window(22, 0, 7, 0))};
    struct Case
    {
        const char* name;
        Date now;
        bool active;
    };
    // At 06:59 the rule is in force through the occurrence that began the evening before, and
    // 07:00 is already outside it.
    const Case cases[] = {
        {"23:30", june11(23, 30), true}, {"06:59", june11(6, 59), true}, {"07:00", june11(7), false},
        {"12:00", june11(12), false},    {"22:00", june11(22), true},
    };
    for (const Case& c : cases) {
        // Each time is judged without memory of the one before, so an inactive case shows no row
        // because none was made, not because one was released.
        activeIDs.clear();
        rows = {};
        const ActiveBlockEvaluation result = pass(c.now, true);
        EXPECT_EQ(result.activeRecurringBlockIDs.contains(uuid(20)), c.active) << c.name;
        EXPECT_EQ(result.rows.apps.size(), c.active ? 1 : 0) << c.name;
    }
}

TEST_F(ActiveBlockEvaluationTest, EachUsageLimitIsJudgedByItsOwnGroupsSeconds)
{
    // Limits among other rules, one of a group that is gone, two on one group: each rule's limit and progress come
    // from its own group's seconds.
    rules.appGroups = {group(1, QStringLiteral("Games"), {kGame}), group(2, QStringLiteral("Mail"), {kMail})};
    rules.recurringBlocks = {
        recurring(20, 2, RecurringBlock::Condition::always()),
        recurring(21, 9, RecurringBlock::Condition::usageLimit(1)),  // group gone
        recurring(22, 1, RecurringBlock::Condition::usageLimit(30)), // 1,800 of 1,800 s: reached
        recurring(23, 2, RecurringBlock::Condition::usageLimit(30)), // 900 s: half
        recurring(24, 1, RecurringBlock::Condition::usageLimit(60)), // 1,800 of 3,600 s: half
    };
    usage = UsagePair{.appUsage = {{kGame, 1800.0}, {kMail, 900.0}}};
    const ActiveBlockEvaluation result = pass(june11(10), true);
    // Exactly 1,800 seconds against 30 minutes counts as reached. The always rule is active
    // without any regard to usage.
    EXPECT_EQ(result.activeRecurringBlockIDs, (QSet<QUuid>{uuid(20), uuid(22)}));
    // Progress is seconds used over seconds allowed, so the same 1,800 seconds give 1.0 for 30
    // minutes and 0.5 for 60. The always rule and the rule without a group have no value at all.
    EXPECT_EQ(result.usageLimitProgressByRecurringBlockID,
              (QHash<QUuid, double>{{uuid(22), 1.0}, {uuid(23), 0.5}, {uuid(24), 0.5}}));
    // One read serves all the limits of a pass.
    EXPECT_EQ(usageReads, 1);
}

TEST_F(ActiveBlockEvaluationTest, UsageLimitIsCarriedThroughTicksUntilTheNextUsageDay)
{
    rules.appGroups = {group(1, QStringLiteral("Games"), {kGame}, {QStringLiteral("games.com")})};
    rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::usageLimit(30))};
    const QUuid ruleID = uuid(20);

    // 1,799 s: not reached. Subdomain time counts toward the group's host.
    usage = UsagePair{.appUsage = {{kGame, 1000.0}}, .websiteUsage = {{QStringLiteral("play.games.com"), 799.0}}};
    const ActiveBlockEvaluation below = pass(june11(9, 59), true);
    EXPECT_EQ(usageReads, 1);
    EXPECT_FALSE(below.activeRecurringBlockIDs.contains(ruleID));
    // 1,000 seconds in the app and 799 on the subdomain add up to 1,799 of the 1,800 allowed.
    EXPECT_DOUBLE_EQ(below.usageLimitProgressByRecurringBlockID->value(ruleID), 1799.0 / 1800.0);
    // The usage day is recorded by any pass that evaluates a limit, even if the limit is not
    // reached.
    EXPECT_EQ(below.lastUsageLimitEvaluationDayStart, june11(4));

    // 1,800 s: reached.
    usage.websiteUsage[QStringLiteral("play.games.com")] = 800.0;
    const ActiveBlockEvaluation reached = pass(june11(10), true);
    EXPECT_EQ(usageReads, 2);
    EXPECT_TRUE(reached.activeRecurringBlockIDs.contains(ruleID));
    EXPECT_DOUBLE_EQ(reached.usageLimitProgressByRecurringBlockID->value(ruleID), 1.0);
    // A reached limit gets the same short row as other recurring rules, not one that lasts until
    // the end of the usage day.
    EXPECT_EQ(reached.rows.apps, (QList<BlockedApp>{appRow(kGame, june11(10, 0, 40))}));
    EXPECT_EQ(reached.activeBlockEntries.at(0).subtitle, QStringLiteral("Usage limit after 30m/day"));

    // Ticks hold it without reading usage, renewing its rows, and publish no progress.
    for (const Date tick : {june11(10, 0, 1), june11(18), berlin(2024, 6, 12, 3, 59, 59)}) {
        // The last of these ticks is the final second of the usage day that began at 4:00 on 11
        // June.
        const ActiveBlockEvaluation held = pass(tick, false);
        EXPECT_TRUE(held.activeRecurringBlockIDs.contains(ruleID));
        EXPECT_EQ(held.rows.apps, (QList<BlockedApp>{appRow(kGame, tick + 40)}));
        // A tick has no progress to report, which is kept distinct from a progress of zero.
        EXPECT_FALSE(held.usageLimitProgressByRecurringBlockID.has_value());
        EXPECT_EQ(held.lastUsageLimitEvaluationDayStart, june11(4));
    }
    EXPECT_EQ(usageReads, 2) << "ticks never read usage";

    // The first tick of the next usage day no longer holds it: it stops and its rows leave at once. The release
    // judges the other rules on the new day's real usage.
    usage = UsagePair{};
    // 4:00 on 12 June is the first instant of the new usage day. The rows written one second
    // earlier would have run until 4:00:39.
    const ActiveBlockEvaluation nextDay = pass(berlin(2024, 6, 12, 4), false);
    EXPECT_FALSE(nextDay.activeRecurringBlockIDs.contains(ruleID));
    EXPECT_EQ(nextDay.rows, BlockedRows{});
    EXPECT_TRUE(nextDay.activeBlockEntries.isEmpty());

    // It applies again only when an evaluating pass finds the new day's usage at the limit.
    usage = usagePair({{kGame, 1800.0}});
    // Usage is at the limit again, but a tick can only continue a rule that is already active.
    EXPECT_FALSE(pass(berlin(2024, 6, 12, 4, 0, 1), false).activeRecurringBlockIDs.contains(ruleID));
    const ActiveBlockEvaluation again = pass(berlin(2024, 6, 12, 9), true);
    EXPECT_TRUE(again.activeRecurringBlockIDs.contains(ruleID));
    // The two ticks earlier in the new day had not recorded it, so the change shows up in this
    // evaluating pass.
    EXPECT_TRUE(again.usageLimitEvaluationDayChanged);
    EXPECT_EQ(again.lastUsageLimitEvaluationDayStart, berlin(2024, 6, 12, 4));
}

TEST_F(ActiveBlockEvaluationTest, WithoutAnEnabledUsageLimitRuleNothingIsRead)
{
    rules.appGroups = {group(1, QStringLiteral("Games"), {kGame})};
    RecurringBlock disabled = recurring(20, 1, RecurringBlock::Condition::usageLimit(30));
    disabled.isEnabled = false;
    // Copied from the disabled rule, so it is disabled too, and its group 9 does not exist.
    RecurringBlock orphan = disabled;
    orphan.id = uuid(21);
    orphan.groupID = uuid(9);
    rules.recurringBlocks = {disabled, orphan};
    lastEvaluationDayStart = june11(4);
    // Well over the limit of 1,800 seconds, so any use of this value would show in the progress
    // below.
    usage = usagePair({{kGame, 5000.0}});

    const ActiveBlockEvaluation result = pass(june11(12), true);
    EXPECT_EQ(usageReads, 0);
    // With no enabled limit left, the day remembered from before is dropped, and that counts as a
    // change of day.
    EXPECT_EQ(result.lastUsageLimitEvaluationDayStart, std::nullopt);
    EXPECT_TRUE(result.usageLimitEvaluationDayChanged);
    // Progress 0 for the disabled rule; none for the rule whose group is gone.
    EXPECT_EQ(result.usageLimitProgressByRecurringBlockID, (QHash<QUuid, double>{{uuid(20), 0.0}}));
}

TEST_F(ActiveBlockEvaluationTest, ActiveBlockEntriesOrderAndSubtitles)
{
    rules.appGroups = {group(1, QStringLiteral("Alpha"), {kMail}), group(2, QStringLiteral("beta"), {kChat}),
                       group(3, QStringLiteral("Gamma"), {kGame})};
    const Date now = june11(12);
    SessionBlock onBreak = oneTime(11, 1, june11(14));
    onBreak.breakLimitCount = 2;
    onBreak.breakDurationMinutes = 15;
    onBreak.breaksUsedCount = 1;
    onBreak.activeBreakUntil = now + 600;
    // Its group has used exactly the 30 minutes allowed, so the limit is reached and the break is
    // all that holds back its rows.
    RecurringBlock limitOnBreak = recurring(22, 3, RecurringBlock::Condition::usageLimit(30));
    limitOnBreak.breakLimitCount = 1;
    limitOnBreak.breakDurationMinutes = 15;
    limitOnBreak.activeBreakUntil = now + 600;
    limitOnBreak.breakUsageDayStart = june11(4);
    usage = usagePair({{kGame, 1800.0}});
    rules.sessionBlocks = {oneTime(10, 1, june11(13)), onBreak};
    rules.recurringBlocks = {recurring(20, 2, window(9, 0, 17, 0)),
                             recurring(21, 1, RecurringBlock::Condition::always()), limitOnBreak};

    const ActiveBlockEvaluation result = pass(now, true);
    // Recurring rules come before one-time blocks, and the rules are ordered by group name without
    // regard to case: "beta" falls between "Alpha" and "Gamma", where a plain comparison would put
    // both capitals first. Both entries on a break report strict mode, though neither block is
    // strict.
    const QList<ActiveBlockEntry> expected = {
        {entryID("recurring-", 21), ActiveBlockEntry::Source::recurring, QStringLiteral("Alpha"), false,
         QStringLiteral("Always on"), std::nullopt},
        {entryID("recurring-", 20), ActiveBlockEntry::Source::recurring, QStringLiteral("beta"), false,
         QStringLiteral("Scheduled 9:00 AM-5:00 PM"), std::nullopt},
        {entryID("recurring-", 22), ActiveBlockEntry::Source::recurring, QStringLiteral("Gamma"), true,
         QStringLiteral("Usage limit after 30m/day • Break active"), std::nullopt},
        {entryID("session-", 10), ActiveBlockEntry::Source::session, QStringLiteral("Alpha"), false,
         QStringLiteral("One-time session"), june11(13)},
        {entryID("session-", 11), ActiveBlockEntry::Source::session, QStringLiteral("Alpha"), true,
         QStringLiteral("One-time session • Break active"), june11(14)},
    };
    EXPECT_EQ(result.activeBlockEntries, expected);
    // The id is spelled out here in full, which checks its format without relying on entryID.
    EXPECT_EQ(result.activeBlockEntries.at(3).id, QStringLiteral("session-00000000-0000-4000-8000-000000000010"));
    // The rule on a break adds no rows; Gamma's game stays unblocked.
    EXPECT_FALSE(
        std::ranges::any_of(result.rows.apps, [](const BlockedApp& row) { return row.bundleIdentifier == kGame; }));

    // The usage-limit rule keeps its break subtitle on ticks that do not evaluate usage.
    const ActiveBlockEvaluation tick = pass(now + 1, false);
    // Index 2 is the usage-limit rule. It stays listed because the first pass found its limit
    // reached and the tick carries that on.
    EXPECT_EQ(tick.activeBlockEntries.at(2).subtitle, QStringLiteral("Usage limit after 30m/day • Break active"));
    EXPECT_EQ(tick.activeBlockEntries.at(2).strictMode, true);
    // The count is still the one from the first pass, so the tick read nothing.
    EXPECT_EQ(usageReads, 1);
}

TEST_F(ActiveBlockEvaluationTest, OneTimeBreakLiftsTheRowsUntilItEnds)
{
    rules.appGroups = {group(1, QStringLiteral("Focus"), {kMail})};
    SessionBlock block = oneTime(10, 1, june11(14), true);
    block.breakLimitCount = 1;
    block.breakDurationMinutes = 15;
    block.breaksUsedCount = 1;
    // The break covers the first pass at 12:00 and ends at the very instant of the second.
    block.activeBreakUntil = june11(12, 15);
    rules.sessionBlocks = {block};
    // A hard row from before the break.
    rows.apps = {appRow(kMail, june11(14), BlockStrength::hard, true)};

    const ActiveBlockEvaluation during = pass(june11(12), false);
    // Softening is reported by its own flag and does not count as a row change. The row keeps its
    // end at 14:00 and loses only its strength.
    EXPECT_FALSE(during.rowsChanged);
    EXPECT_TRUE(during.rowsSoftened) << "a strict block on a break lets its hard rows be softened";
    EXPECT_EQ(during.rows.apps, (QList<BlockedApp>{appRow(kMail, june11(14))}));
    EXPECT_TRUE(during.activeBlockEntries.at(0).strictMode);

    // The end of a break is exclusive, so at 12:15 the strict block applies again and hardens the
    // row that was softened.
    const ActiveBlockEvaluation resumed = pass(june11(12, 15), false);
    EXPECT_TRUE(resumed.rowsChanged);
    EXPECT_EQ(resumed.rows.apps, (QList<BlockedApp>{appRow(kMail, june11(14), BlockStrength::hard, true)}));
    EXPECT_EQ(resumed.activeBlockEntries.at(0).subtitle, QStringLiteral("One-time session"));
}

TEST_F(ActiveBlockEvaluationTest, EndedStrictBlockIsRemovedAndSoftensWhatOutlivesIt)
{
    rules.appGroups = {group(1, QStringLiteral("Strict"), {kMail}), group(2, QStringLiteral("Other"), {kMail})};
    rules.sessionBlocks = {oneTime(10, 1, june11(12), true), oneTime(11, 2, june11(13))};
    // The row as two overlapping blocks leave it: the later end comes from the soft block, the
    // strength from the strict one.
    rows.apps = {appRow(kMail, june11(13), BlockStrength::hard, true)};

    // The strict block ends at this instant and is removed from the list. The other still holds
    // mail until 13:00, so the row stays but has no strict hold left to keep it hard.
    const ActiveBlockEvaluation result = pass(june11(12), false);
    EXPECT_TRUE(result.endedSessionBlocksRemoved);
    EXPECT_EQ(result.sessionBlocks.size(), 1);
    EXPECT_EQ(result.sessionBlocks.at(0).id, uuid(11));
    EXPECT_EQ(result.rows.apps, (QList<BlockedApp>{appRow(kMail, june11(13))}));
    EXPECT_TRUE(result.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, DueStrictUnlockMakesTheBlockSoft)
{
    rules.appGroups = {group(1, QStringLiteral("Strict"), {kMail})};
    SessionBlock block = oneTime(10, 1, june11(15), true);
    block.strictUnlockRequestedAt = june11(11);
    rules.sessionBlocks = {block};
    rows.apps = {appRow(kMail, june11(15), BlockStrength::hard, true)};

    // One second short of the hour, so the request is still waiting and the block remains strict.
    const ActiveBlockEvaluation before = pass(june11(11, 59, 59), false);
    EXPECT_FALSE(before.strictUnlocksApplied);
    EXPECT_TRUE(before.activeBlockEntries.at(0).strictMode);

    const ActiveBlockEvaluation due = pass(june11(12), false);
    EXPECT_TRUE(due.strictUnlocksApplied);
    // The block itself goes on until 15:00. Only its strict mode ends, and the request is cleared
    // with it, so a later pass finds nothing left to apply.
    EXPECT_FALSE(due.sessionBlocks.at(0).strictMode);
    EXPECT_EQ(due.sessionBlocks.at(0).strictUnlockRequestedAt, std::nullopt);
    EXPECT_EQ(due.rows.apps, (QList<BlockedApp>{appRow(kMail, june11(15))}));
    EXPECT_FALSE(due.activeBlockEntries.at(0).strictMode);
    EXPECT_TRUE(due.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, StoppedRuleWhoseConditionStillHoldsKeepsItsBreaks)
{
    rules.appGroups = {group(1, QStringLiteral("Always"), {kGame})};
    RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always());
    rule.breakLimitCount = 3;
    rule.breakDurationMinutes = 5;
    rule.breaksUsedCount = 2;
    rule.breakUsageDayStart = june11(4);
    rules.recurringBlocks = {rule};
    // This pass makes the rule active and writes its row, so the next one has something to
    // release.
    pass(june11(12), true);
    ASSERT_EQ(rows.apps.size(), 1);

    // The pause is set on the list the first pass wrote back, so the rule keeps everything else
    // that pass left in it.
    rules.recurringBlocks[0].temporaryDisableUntil = june11(12, 15);
    const ActiveBlockEvaluation paused = pass(june11(12, 0, 1), true);
    EXPECT_TRUE(paused.activeRecurringBlockIDs.isEmpty());
    EXPECT_TRUE(paused.rows.apps.isEmpty()) << "released";
    // An always condition still holds during a pause, so the used breaks still count. Clearing
    // them would let a pause hand back breaks already taken.
    EXPECT_EQ(paused.recurringBlocks.at(0).breaksUsedCount, 2);
    EXPECT_FALSE(paused.recurringBlocksRewritten);
}

TEST_F(ActiveBlockEvaluationTest, BreaksOfARuleWhoseConditionNoLongerHoldsAreCleared)
{
    // Also when the rule is disabled: its window occurrence is over, so are its breaks.
    rules.appGroups = {group(1, QStringLiteral("Window"), {kGame})};
    RecurringBlock rule = recurring(20, 1, window(9, 0, 17, 0));
    rule.isEnabled = false;
    rule.breakLimitCount = 2;
    rule.breakDurationMinutes = 5;
    rule.breaksUsedCount = 2;
    rule.activeBreakUntil = june11(16, 50);
    rules.recurringBlocks = {rule};

    // A disabled rule is not in force, yet its breaks are judged by the window alone, and at 16:00
    // that is still open.
    EXPECT_FALSE(pass(june11(16), false).recurringBlocksRewritten) << "inside the window the counters stay";
    // The rule was not active in either pass, so the clearing does not depend on a release.
    const ActiveBlockEvaluation after = pass(june11(18), false);
    EXPECT_TRUE(after.recurringBlocksRewritten);
    EXPECT_EQ(after.recurringBlocks.at(0).breaksUsedCount, 0);
    EXPECT_EQ(after.recurringBlocks.at(0).activeBreakUntil, std::nullopt);
    EXPECT_TRUE(after.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, DailyBreakResetRunsInThePass)
{
    rules.appGroups = {group(1, QStringLiteral("Always"), {kGame})};
    RecurringBlock rule = recurring(20, 1, RecurringBlock::Condition::always());
    rule.breakLimitCount = 3;
    rule.breakDurationMinutes = 5;
    rule.breaksUsedCount = 2;
    // The counters belong to the previous usage day, which ran from 4:00 on 10 June.
    rule.breakUsageDayStart = berlin(2024, 6, 10, 4);
    rules.recurringBlocks = {rule};
    // 4:00 is the first instant of the new usage day, and a plain tick is enough for the reset.
    const ActiveBlockEvaluation result = pass(june11(4), false);
    EXPECT_TRUE(result.recurringBlocksRewritten);
    EXPECT_EQ(result.recurringBlocks.at(0).breaksUsedCount, 0);
    // The new day is recorded together with the zeroed count, so later passes on the same day
    // leave the counters alone.
    EXPECT_EQ(result.recurringBlocks.at(0).breakUsageDayStart, june11(4));
    EXPECT_TRUE(result.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, RuleWithoutGroupDropsOutWithoutRelease)
{
    rules.appGroups = {group(1, QStringLiteral("Games"), {kGame})};
    // Neither this rule nor the one-time block below has a group, because group 7 does not exist.
    rules.recurringBlocks = {recurring(20, 7, RecurringBlock::Condition::always())};
    rules.sessionBlocks = {oneTime(10, 7, june11(13))};
    // The state an earlier pass could have left: the rule counted as active, and a row still has
    // 30 seconds to run.
    activeIDs = {uuid(20)};
    rows.apps = {appRow(kGame, june11(12, 0, 30))};
    const ActiveBlockEvaluation result = pass(june11(12), true);
    EXPECT_TRUE(result.activeRecurringBlockIDs.isEmpty());
    EXPECT_TRUE(result.activeBlockEntries.isEmpty());
    // The rule drops out of the active set, but no row is taken away on its account, unlike when a
    // rule stops while its group still exists.
    EXPECT_EQ(result.rows.apps.size(), 1) << "nothing is released";
}

TEST_F(ActiveBlockEvaluationTest, RowChangesAloneAreSavedAtMostEveryTwelveSeconds)
{
    rules.appGroups = {group(1, QStringLiteral("Always"), {kGame})};
    rules.recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always())};
    const Date start = june11(12);
    EXPECT_TRUE(pass(start, true).shouldPersist);
    // The row's end moves along with the time, so the rows do change, but only 11.5 seconds have
    // passed since the last save.
    const ActiveBlockEvaluation soon = pass(start + 11.5, false);
    EXPECT_TRUE(soon.rowsChanged);
    EXPECT_FALSE(soon.shouldPersist);
    // Measured from the save at the start, since the pass in between saved nothing. Exactly twelve
    // seconds is enough.
    EXPECT_TRUE(pass(start + 12, false).shouldPersist);

    // A pass that changes nothing saves nothing.
    const ActiveBlockEvaluation same = pass(start + 12, false);
    EXPECT_FALSE(same.rowsChanged);
    EXPECT_FALSE(same.shouldPersist);
}

TEST_F(ActiveBlockEvaluationTest, StrictRuleThatStopsSoftensSharedRows)
{
    // Mail is blocked by a strict window rule and by a non-strict one-time block that lasts longer.
    rules.appGroups = {group(1, QStringLiteral("Window"), {kMail}), group(2, QStringLiteral("Session"), {kMail})};
    // The strict rule stops at 12:00, two hours before the block that shares its target.
    rules.recurringBlocks = {recurring(20, 1, window(9, 0, 12, 0), true)};
    rules.sessionBlocks = {oneTime(10, 2, june11(14))};
    pass(june11(11, 59), true);
    // The shared row combines the two: the end at 14:00 from the one-time block and the strength
    // from the strict rule.
    EXPECT_EQ(rows.apps, (QList<BlockedApp>{appRow(kMail, june11(14), BlockStrength::hard, true)}));

    const ActiveBlockEvaluation after = pass(june11(12), true);
    // The release of the strict rule cannot remove the row, because the one-time block still needs
    // it. It takes away only the strength that the rule had added.
    EXPECT_TRUE(after.rowsSoftened);
    EXPECT_EQ(after.rows.apps, (QList<BlockedApp>{appRow(kMail, june11(14))})) << "kept by the session, softened";
}
