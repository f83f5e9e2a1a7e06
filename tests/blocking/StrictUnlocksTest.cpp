/*
 * Checks when a requested strict unlock takes effect, what it does to the rule and to the blocked
 * rows, and when a recurring rule's used breaks start again from zero. The unlock tests pass a
 * moment to a helper that changes the given rules in place, then compare the rules or rows with
 * the expected state. Due times are tested at the exact second and mostly one second before it, so
 * an off-by-one comparison shows up.
 */
#include "blocking/rules/StrictUnlocks.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/DailyBreakReset.h"
#include "model/DayBoundary.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kMail = QStringLiteral("com.example.mail");

/// Applies due unlocks at the moment to a copy of the rules; returns whether any applied.
bool unlockAt(BlockRules& rules, Date now, BlockedRows* rows = nullptr)
{
    // Without rows from the caller, row changes land in this scratch value and are dropped. The
    // rules are still changed through the reference, so a second call on the same rules starts
    // from the first one's outcome.
    BlockedRows scratch;
    TodayUsage usage;
    return applyDueStrictUnlocks(rules, rows ? *rows : scratch, now, kBerlin, usage);
}

} // namespace

TEST(StrictUnlocks, OneTimeBlockUnlocksAnHourAfterTheRequestOrAtItsEnd)
{
    SessionBlock block = oneTime(10, 1, june11(15), true);
    block.strictUnlockRequestedAt = june11(12);
    BlockRules rules{.appGroups = {group(1, QStringLiteral("Focus"), {kMail})}, .sessionBlocks = {block}};

    // The request at 12:00 is due at 13:00, well before the block's end at 15:00; one second
    // earlier nothing may change.
    EXPECT_FALSE(unlockAt(rules, june11(12, 59, 59)));
    EXPECT_TRUE(rules.sessionBlocks.at(0).strictMode);

    EXPECT_TRUE(unlockAt(rules, june11(13)));
    // Built from the whole block, so a change to any field other than the two reset here fails the
    // comparison.
    SessionBlock expected = block;
    expected.strictMode = false;
    expected.strictUnlockRequestedAt.reset();
    EXPECT_EQ(rules.sessionBlocks.at(0), expected) << "keeps running, no longer strict";
    // The first unlock used up the request, so nothing is left to apply although the block runs
    // until 15:00.
    EXPECT_FALSE(unlockAt(rules, june11(14)));

    // Requested 20 minutes before the end: due at the end.
    block.strictUnlockRequestedAt = june11(14, 40);
    // A fresh copy is needed because the unlock above cleared strict mode in the rules; the local
    // block is still strict. An hour after 14:40 would be 15:40, past the end, so 15:00 decides.
    rules.sessionBlocks = {block};
    EXPECT_FALSE(unlockAt(rules, june11(14, 59, 59)));
    EXPECT_TRUE(unlockAt(rules, june11(15)));
}

TEST(StrictUnlocks, RecurringRules)
{
    struct Case
    {
        const char* name;
        RecurringBlock::Condition condition;
        Date requestedAt;
        // Last second at which the rule must still be strict. A value before requestedAt means
        // there is no such second, and the loop skips that check.
        Date stillStrictAt;
        Date unlockedAt;
    };
    // A window rule is due at the earlier of one hour and the window's end: 16:30 gives 17:00, not
    // 17:30. Usage-limit and always rules have no window end to shorten the hour, so a request at
    // 23:30 runs past midnight to 00:30.
    const Case cases[] = {
        {"window rule requested at 16:30: the window's end", window(9, 0, 17, 0), june11(16, 30), june11(16, 59, 59),
         june11(17)},
        {"window rule requested at 15:00: an hour later", window(9, 0, 17, 0), june11(15), june11(15, 59, 59),
         june11(16)},
        {"window rule requested after the day's window: at once", window(9, 0, 17, 0), june11(18), june11(17, 59, 59),
         june11(18)},
        {"usage limit: an hour later", RecurringBlock::Condition::usageLimit(30), june11(10), june11(10, 59, 59),
         june11(11)},
        {"always: an hour later", RecurringBlock::Condition::always(), june11(23, 30), june11(23, 30) + 3599,
         june11(23, 30) + 3600},
    };
    for (const Case& c : cases) {
        RecurringBlock rule = recurring(20, 1, c.condition, true);
        rule.strictUnlockRequestedAt = c.requestedAt;
        BlockRules rules{.recurringBlocks = {rule}};
        if (c.stillStrictAt >= c.requestedAt) {
            EXPECT_FALSE(unlockAt(rules, c.stillStrictAt)) << c.name;
        }
        EXPECT_TRUE(unlockAt(rules, c.unlockedAt)) << c.name;
        EXPECT_FALSE(rules.recurringBlocks.at(0).strictMode) << c.name;
        EXPECT_EQ(rules.recurringBlocks.at(0).strictUnlockRequestedAt, std::nullopt) << c.name;
        EXPECT_EQ(rules.recurringBlocks.at(0).condition, c.condition) << c.name << ": stays a recurring rule";
    }
}

TEST(StrictUnlocks, NeverTouchesAStrictBlockWithoutARequest)
{
    // The one-time block ended at 09:00 and is looked at at 12:00: even a passed end does not
    // clear strict mode unless an unlock was requested.
    BlockRules rules{.sessionBlocks = {oneTime(10, 1, june11(9), true)},
                     .recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::always(), true)}};
    const BlockRules before = rules;
    EXPECT_FALSE(unlockAt(rules, june11(12)));
    EXPECT_EQ(rules, before);
}

TEST(StrictUnlocks, SoftensTheReleasedGroupsRowsUnlessAnotherStrictRuleHoldsThem)
{
    const QString chat = QStringLiteral("com.example.chat");
    SessionBlock released = oneTime(10, 1, june11(15), true);
    released.strictUnlockRequestedAt = june11(10);
    // Both groups contain the chat app, but only the first group's block has a request, due at
    // 11:00. The second block stays strict until 16:00 and must keep holding the chat row.
    BlockRules rules{
        .appGroups = {group(1, QStringLiteral("Focus"), {kMail, chat}), group(2, QStringLiteral("Chat"), {chat})},
        .sessionBlocks = {released, oneTime(11, 2, june11(16), true)}};
    BlockedRows rows{.apps = {appRow(kMail, june11(15), BlockStrength::hard, true),
                              appRow(chat, june11(16), BlockStrength::hard, true)}};
    EXPECT_TRUE(unlockAt(rules, june11(11), &rows));
    // The mail row drops to the helper's default strength but keeps its 15:00 end, so the app
    // stays blocked. The chat row is unchanged.
    EXPECT_EQ(rows.apps,
              (QList<BlockedApp>{appRow(kMail, june11(15)), appRow(chat, june11(16), BlockStrength::hard, true)}));
}

TEST(StrictUnlocks, GivesUsageDayRulesTheirBreaksBack)
{
    // Usage days start at 04:00 in this test, the hour passed to the reset below, so 03:59:59 on
    // 11 June still belongs to the day that began on 10 June.
    const Date yesterday = berlin(2024, 6, 10, 4);
    const Date today = june11(4);
    RecurringBlock always = recurring(20, 1, RecurringBlock::Condition::always());
    always.breakLimitCount = 3;
    always.breakDurationMinutes = 15;
    always.breaksUsedCount = 2;
    always.breakUsageDayStart = yesterday;

    struct Case
    {
        const char* name;
        RecurringBlock rule;
        Date now;
        bool rewritten;
        qint64 breaksUsed;
    };
    RecurringBlock running = always;
    running.activeBreakUntil = june11(4, 5);
    RecurringBlock neverStamped = always;
    neverStamped.breakUsageDayStart.reset();
    RecurringBlock windowRule = always;
    windowRule.condition = window(9, 0, 17, 0);
    RecurringBlock noLength = always;
    noLength.breakDurationMinutes = 0;
    RecurringBlock noLimit = always;
    noLimit.breakLimitCount = 0;
    // The count starts at zero here, so only the rewritten flag can show that the rule was left
    // alone.
    noLimit.breaksUsedCount = 0;
    RecurringBlock limitRule = always;
    limitRule.condition = RecurringBlock::Condition::usageLimit(30);

    // A rule is rewritten only if it has a break limit and a break length, is not a window rule,
    // and carries no stamp or an older day's. The unstamped rule is rewritten even at 03:00, with
    // the start of 10 June as its stamp. A break running until 04:05 is charged to the new day,
    // hence one used break instead of zero.
    const Case cases[] = {
        {"always rule at the first refresh of the day", always, today, true, 0},
        {"a break running across the boundary counts as the new day's first", running, today, true, 1},
        {"never stamped", neverStamped, june11(3), true, 0},
        {"usage-limit rule", limitRule, june11(12), true, 0},
        {"still yesterday's usage day", always, june11(3, 59, 59), false, 2},
        {"window rule", windowRule, june11(12), false, 2},
        {"no break length", noLength, june11(12), false, 2},
        {"no break limit", noLimit, june11(12), false, 0},
    };
    for (const Case& c : cases) {
        QList<RecurringBlock> rules{c.rule};
        EXPECT_EQ(resetDailyRecurringBreaksIfNeeded(rules, c.now, 4, kBerlin), c.rewritten) << c.name;
        EXPECT_EQ(rules.at(0).breaksUsedCount, c.breaksUsed) << c.name;
        if (c.rewritten) {
            EXPECT_EQ(rules.at(0).breakUsageDayStart, dayStart(c.now, 4, kBerlin)) << c.name;
            // The reset touches the count and the stamp, but a running break keeps its end.
            EXPECT_EQ(rules.at(0).activeBreakUntil, c.rule.activeBreakUntil) << c.name;
        }
    }
}
