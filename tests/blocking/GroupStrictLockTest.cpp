/*
 * Checks when a group counts as strictly locked, which isGroupStrictLocked decides from one-time
 * blocks, recurring rules and today's usage. Two tables of cases go through lockedAt, which puts a
 * case's blocks beside a fixed group 1 and asks for the answer at the case's instant in the Berlin
 * calendar. Several cases come in pairs, just before an end and exactly at it, because the end
 * instant itself no longer locks. The last test looks at whether the usage was loaded, not only at
 * the answer.
 */
#include "blocking/rules/GroupStrictLock.h"

#include "BlockingTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kGame = QStringLiteral("com.example.game");

struct LockCase
{
    const char* name;
    QList<SessionBlock> sessionBlocks;
    QList<RecurringBlock> recurringBlocks;
    Date now;
    bool locked;
    // Defaults to no usage, so only the usage-limit cases have to give a value.
    UsagePair usage{};
};

// Group 1 is the only group in these rules, so a block made for group 2 has to leave the answer
// false.
bool lockedAt(const LockCase& c)
{
    const BlockRules rules{.appGroups = {group(1, QStringLiteral("Games"), {kGame}, {QStringLiteral("games.com")})},
                           .sessionBlocks = c.sessionBlocks,
                           .recurringBlocks = c.recurringBlocks};
    TodayUsage usage(c.usage);
    return isGroupStrictLocked(uuid(1), rules, c.now, kBerlin, usage);
}

SessionBlock withUnlockRequest(SessionBlock block, Date requestedAt)
{
    block.strictUnlockRequestedAt = requestedAt;
    return block;
}

// Works for one-time and recurring blocks alike, as both have these three fields. The limit must
// be above zero for the break to matter: the lock cases show that a running break on a block with
// a limit of 0 does not lock.
template <typename Block> Block withBreak(Block block, Date until)
{
    block.breakLimitCount = 1;
    block.breakDurationMinutes = 15;
    block.activeBreakUntil = until;
    return block;
}

RecurringBlock withRecurringUnlockRequest(RecurringBlock block, Date requestedAt)
{
    block.strictUnlockRequestedAt = requestedAt;
    return block;
}

} // namespace

TEST(GroupStrictLock, OneTimeBlocks)
{
    const SessionBlock strict = oneTime(10, 1, june11(12), true);
    const SessionBlock soft = oneTime(11, 1, june11(12));
    // Takes a block with a break running until 11:00 and then removes its allowance, so the case
    // at 10:00 differs from the locking break case in the limit, not in whether a break runs.
    SessionBlock noBreaks = withBreak(soft, june11(11));
    noBreaks.breakLimitCount = 0;
    // A strict unlock falls due one hour after its request or at the block's own end, whichever is
    // earlier. Requested at 10:00 with an end at 12:00, the lock holds at 10:59:59 and is gone at
    // 11:00; with an end at 10:30 it is gone at 10:30.
    const LockCase cases[] = {
        {"strict block running", {strict}, {}, june11(11, 59), true},
        {"strict block whose end has passed", {strict}, {}, june11(12), false},
        {"unlock requested at 10:00 locks until 11:00",
         {withUnlockRequest(strict, june11(10))},
         {},
         june11(10, 59, 59),
         true},
        {"and not at 11:00", {withUnlockRequest(strict, june11(10))}, {}, june11(11), false},
        {"with an end at 10:30 it stops at 10:30",
         {withUnlockRequest(oneTime(10, 1, june11(10, 30), true), june11(10))},
         {},
         june11(10, 30),
         false},
        {"non-strict block", {soft}, {}, june11(10), false},
        {"non-strict block on a break", {withBreak(soft, june11(10, 15))}, {}, june11(10), true},
        {"a break never locks without breaks allowed", {noBreaks}, {}, june11(10), false},
        {"a block of another group", {oneTime(12, 2, june11(12), true)}, {}, june11(10), false},
        {"no blocks", {}, {}, june11(10), false},
    };
    for (const LockCase& c : cases)
        EXPECT_EQ(lockedAt(c), c.locked) << c.name;
}

TEST(GroupStrictLock, RecurringRules)
{
    // The window crosses midnight, so 23:30 and 05:59 on the same date are both inside it, while
    // 06:00 and 12:00 are outside.
    const RecurringBlock overnight = recurring(20, 1, window(22, 0, 6, 0), true);
    const RecurringBlock daytime = recurring(21, 1, window(9, 0, 17, 0), true);
    RecurringBlock disabled = recurring(22, 1, RecurringBlock::Condition::always(), true);
    disabled.isEnabled = false;
    RecurringBlock paused = recurring(23, 1, RecurringBlock::Condition::always(), true);
    paused.temporaryDisableUntil = june11(14);
    const RecurringBlock limit = recurring(24, 1, RecurringBlock::Condition::usageLimit(60), true);
    // Not strict, so only its break can lock, and only while the limit is reached: the same break
    // until 10:15 locks with atLimit and does not with shortOfLimit.
    const RecurringBlock softLimit =
        withBreak(recurring(25, 1, RecurringBlock::Condition::usageLimit(60)), june11(10, 15));
    // 3000 s in the app and 600 s on the subdomain make 3600 s, exactly the 60 minutes of the
    // limit. Time on m.games.com has to count towards games.com for this to hold, and reaching the
    // limit is enough without passing it.
    const UsagePair atLimit{.appUsage = {{kGame, 3000.0}}, .websiteUsage = {{QStringLiteral("m.games.com"), 600.0}}};
    const UsagePair shortOfLimit{.appUsage = {{kGame, 3000.0}},
                                 .websiteUsage = {{QStringLiteral("m.games.com"), 599.0}}};

    const LockCase cases[] = {
        {"overnight at 23:30", {}, {overnight}, june11(23, 30), true},
        {"overnight at 05:59", {}, {overnight}, june11(5, 59), true},
        {"overnight at 06:00", {}, {overnight}, june11(6), false},
        {"overnight at 12:00", {}, {overnight}, june11(12), false},
        {"equal start and end: all day", {}, {recurring(26, 1, window(10, 0, 10, 0), true)}, june11(3), true},
        {"disabled", {}, {disabled}, june11(12), false},
        {"paused until 14:00, before", {}, {paused}, june11(13, 59, 59), false},
        {"paused until 14:00, at 14:00", {}, {paused}, june11(14), true},
        {"unlock requested at 16:30, at 16:59",
         {},
         {withRecurringUnlockRequest(daytime, june11(16, 30))},
         june11(16, 59),
         true},
        {"unlock requested at 16:30 ends with the window",
         {},
         {withRecurringUnlockRequest(daytime, june11(16, 30))},
         june11(17),
         false},
        {"unlock requested at 10:00 is due at 11:00",
         {},
         {withRecurringUnlockRequest(daytime, june11(10))},
         june11(11),
         false},
        {"strict usage limit reached with subdomain time", {}, {limit}, june11(10), true, atLimit},
        {"strict usage limit one second short", {}, {limit}, june11(10), false, shortOfLimit},
        {"non-strict usage limit on a break while reached", {}, {softLimit}, june11(10), true, atLimit},
        {"non-strict usage limit on a break while not reached", {}, {softLimit}, june11(10), false, shortOfLimit},
    };
    for (const LockCase& c : cases)
        EXPECT_EQ(lockedAt(c), c.locked) << c.name;
}

TEST(GroupStrictLock, ReadsUsageOnlyForUsageLimitRulesThatCanLock)
{
    const BlockRules plain{.appGroups = {group(1, QStringLiteral("Games"), {kGame})},
                           .recurringBlocks = {recurring(20, 1, RecurringBlock::Condition::usageLimit(30))}};
    // The loader runs on demand, and wasLoaded tells afterwards whether the decision asked for the
    // usage.
    TodayUsage notNeeded([] { return UsagePair{}; });
    EXPECT_FALSE(isGroupStrictLocked(uuid(1), plain, june11(10), kBerlin, notNeeded));
    EXPECT_FALSE(notNeeded.wasLoaded()) << "neither strict nor with breaks";

    BlockRules strict = plain;
    strict.recurringBlocks[0].strictMode = true;
    strict.sessionBlocks = {oneTime(10, 1, june11(12), true)};
    TodayUsage needed([] { return UsagePair{}; });
    // The empty usage stays below the 30-minute limit, so the lock comes from the one-time block
    // alone. The strict usage rule still causes the read, which means callers cannot count on an
    // early exit.
    EXPECT_TRUE(isGroupStrictLocked(uuid(1), strict, june11(10), kBerlin, needed));
    EXPECT_TRUE(needed.wasLoaded()) << "read even when a one-time block already decides";
}
