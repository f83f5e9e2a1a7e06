/*
 * Checks how far ahead a lock reaches, given as an optional instant where nullopt means that
 * nothing locks. latestHardLockedEnd reads it from rows already in place, strictBreakLockUntil
 * from strict blocks that are on a break, and laterOf joins two such answers. The inputs sit
 * exactly on the boundaries, since an end equal to now no longer counts.
 */
#include "blocking/rules/LockHorizon.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/WebsiteRowKeys.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kMail = QStringLiteral("com.example.mail");

template <typename Block> Block onBreakUntil(Block block, Date until)
{
    block.breakLimitCount = 1;
    block.breakDurationMinutes = 15;
    block.activeBreakUntil = until;
    return block;
}

} // namespace

TEST(LockHorizon, HardLockedRowsStillInForce)
{
    const Date now = june11(12);
    // The element type is spelled out because an empty braced list alone would not tell apps from
    // websites.
    EXPECT_EQ(latestHardLockedEnd(QList<BlockedApp>{}, now), std::nullopt);
    // Each row misses exactly one of the three conditions: locked, hard, and ending after now. A
    // check that dropped one of them would return that row's end instead of nullopt.
    const QList<BlockedApp> apps = {
        appRow(kMail, now + 600, BlockStrength::hard, false), // not locked
        appRow(kMail, now + 900, BlockStrength::soft, true),  // not hard
        appRow(kMail, now, BlockStrength::hard, true),        // ends now
    };
    EXPECT_EQ(latestHardLockedEnd(apps, now), std::nullopt);

    // The latest end stands in the middle, so taking the first or the last row would give 300 or
    // 60 instead of 1200. Rows for a keyword and for the adult-site pseudo host count like those
    // of a plain host.
    const QList<BlockedWebsite> websites = {
        websiteRow(QStringLiteral("vesper-keyword--cat.vesper"), now + 300, BlockStrength::hard, true),
        websiteRow(kAdultSitesPseudoHost, now + 1200, BlockStrength::hard, true),
        websiteRow(QStringLiteral("news.com"), now + 60, BlockStrength::hard, true),
    };
    EXPECT_EQ(latestHardLockedEnd(websites, now), now + 1200);
}

TEST(LockHorizon, StrictBreaks)
{
    const Date now = june11(12);
    const SessionBlock strictOnBreak = onBreakUntil(oneTime(10, 1, now + 7200, true), now + 600);
    // Requested exactly 3600 s ago, so the one-hour wait is over at now and the block no longer
    // locks.
    SessionBlock dueUnlock = strictOnBreak;
    dueUnlock.strictUnlockRequestedAt = now - 3600;
    // One second short of the hour. The answer is still the break's end at now + 600, although the
    // request falls due at now + 1.
    SessionBlock queuedUnlock = strictOnBreak;
    queuedUnlock.strictUnlockRequestedAt = now - 3599;
    // The break would run on for 600 s, but the block's own end is reached at now, and that takes
    // precedence.
    const SessionBlock ended = onBreakUntil(oneTime(11, 1, now, true), now + 600);
    const SessionBlock notStrict = onBreakUntil(oneTime(12, 1, now + 7200), now + 600);
    const RecurringBlock rule = onBreakUntil(recurring(20, 1, RecurringBlock::Condition::always(), true), now + 900);

    struct Case
    {
        const char* name;
        QList<SessionBlock> sessionBlocks;
        QList<RecurringBlock> recurringBlocks;
        // A recurring rule counts only if its id is in this set; a one-time block is judged by its
        // own end and needs no entry.
        QSet<QUuid> activeIDs;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}, std::nullopt},
        {"strict one-time block on a break: the break's end", {strictOnBreak}, {}, {}, now + 600},
        {"an unlock queued under an hour ago still locks", {queuedUnlock}, {}, {}, now + 600},
        {"an unlock that is due does not", {dueUnlock}, {}, {}, std::nullopt},
        {"a block whose own end has passed does not", {ended}, {}, {}, std::nullopt},
        {"a non-strict block's break does not", {notStrict}, {}, {}, std::nullopt},
        {"a strict rule on a break that is not active does not", {}, {rule}, {}, std::nullopt},
        {"a strict active rule on a break", {}, {rule}, {rule.id}, now + 900},
        {"the latest of both", {strictOnBreak}, {rule}, {rule.id}, now + 900},
    };
    for (const Case& c : cases)
        EXPECT_EQ(strictBreakLockUntil(c.sessionBlocks, c.recurringBlocks, c.activeIDs, now, kBerlin), c.expected)
            << c.name;
}

// A missing side never wins over a present one, and the result is missing only when both sides
// are.
TEST(LockHorizon, LaterOf)
{
    EXPECT_EQ(laterOf(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(laterOf(june11(1), std::nullopt), june11(1));
    EXPECT_EQ(laterOf(std::nullopt, june11(2)), june11(2));
    EXPECT_EQ(laterOf(june11(3), june11(2)), june11(3));
}
