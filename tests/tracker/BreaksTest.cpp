/*
 * Checks breaks and strict unlocks for one-time session blocks and recurring rules. Most tests
 * load a block or rule into a RuleTracker, move its clock with setNow() and ask for a break or an
 * unlock; a few call the deciding functions directly. A refused request returns false and leaves
 * its text in errorMessage(), while a granted break is counted and given an end. The times from
 * at() lie on 11 June 2024 in UTC, and the usage day starts at 4:00, so an earlier time belongs to
 * the usage day of 10 June.
 */
#include "tracker/RuleOperationsSupport.h"

#include "blocking/RuleRefusalTexts.h"
#include "blocking/rules/BreakOperations.h"

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");

/// A tracker at the given time with one group "Work" (uuid 1, Slack) and the seeded rules.
RuleTracker trackerWith(Date now, QList<SessionBlock> sessionBlocks, QList<RecurringBlock> recurringBlocks = {})
{
    // The blocks come in as persisted state, which lets a test begin with breaks already used or
    // with a rule that is paused.
    PersistedBlockingState state;
    state.appGroups = {storedGroup(1, QStringLiteral("Work"), {kSlack})};
    state.sessionBlocks = std::move(sessionBlocks);
    state.recurringBlocks = std::move(recurringBlocks);
    return RuleTracker(now, state);
}

// The block starts at 8:00. A length or a count of zero means that breaks are not configured, and
// both have to be above zero before one can be taken.
SessionBlock blockWithBreaks(Date until, qint64 minutes, qint64 count, qint64 used = 0, bool strict = false)
{
    return SessionBlock::make({.id = uuid(10),
                               .groupID = uuid(1),
                               .startedAt = at(8),
                               .blockedUntil = until,
                               .strictMode = strict,
                               .breakDurationMinutes = minutes,
                               .breakLimitCount = count,
                               .breaksUsedCount = used});
}

// The usage-day stamp is 4:00 on the test's day. Tests about the change of day replace or clear
// it, since it decides whether the used breaks still count.
RecurringBlock ruleWithBreaks(Condition condition, qint64 minutes, qint64 count, qint64 used = 0)
{
    return RecurringBlock::make({.id = uuid(20),
                                 .groupID = uuid(1),
                                 .condition = condition,
                                 .isEnabled = true,
                                 .createdAt = at(8),
                                 .breakDurationMinutes = minutes,
                                 .breakLimitCount = count,
                                 .breaksUsedCount = used,
                                 .breakUsageDayStart = at(4)});
}

} // namespace

// The second case pins the order of the checks: the block has both ended and no breaks configured,
// and the answer is that it is not active. Recurring rules check these two the other way round.
TEST(Breaks, SessionBlockBreakRefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        SessionBlock block;
        Date now;
        bool knownID;
        QString message;
    };
    const Case cases[] = {
        {"unknown block", blockWithBreaks(at(10), 15, 2), at(9), false, refusals::kBlockGone},
        {"ended but still listed, before the break settings", blockWithBreaks(at(9), 0, 0), at(9, 0, 1), true,
         refusals::kBlockNotActive},
        {"no break length", blockWithBreaks(at(10), 0, 3), at(9), true, refusals::kBreaksNotConfigured},
        {"no break allowed", blockWithBreaks(at(10), 15, 0), at(9), true, refusals::kBreaksNotConfigured},
        {"all breaks used", blockWithBreaks(at(10), 15, 2, 2), at(9), true, refusals::kNoBreaksRemaining},
    };
    for (const Case& testCase : cases) {
        // The tracker starts at 8:59, before any block in the table ends, and the clock moves
        // afterwards. The second case needs this: its block ends at 9:00 and must still be listed
        // at 9:00:01, or the refusal would be the one for a block that is gone.
        RuleTracker r = trackerWith(at(8, 59), {testCase.block});
        r.setNow(testCase.now);
        const QList<SessionBlock> before = r->sessionBlocks();
        // An unknown id is a freshly made one, while the block itself stays in the list.
        EXPECT_FALSE(r->rules().startBreakForSessionBlock(testCase.knownID ? uuid(10) : QUuid::createUuid()))
            << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->sessionBlocks(), before) << testCase.name;
    }
}

TEST(Breaks, SessionBlockBreakBreaksEndWithTheirLengthOrTheBlockAndAreCounted)
{
    RuleTracker r = trackerWith(at(9), {blockWithBreaks(at(10), 15, 2)});
    EXPECT_EQ(r->rules().remainingBreaksForSessionBlock(uuid(10)), 2);
    ASSERT_TRUE(r->rules().startBreakForSessionBlock(uuid(10)));
    // 9:00 plus 15 minutes. The break is counted as it starts, so one of the two is left while it
    // still runs.
    EXPECT_EQ(r->sessionBlocks()[0].activeBreakUntil, at(9, 15));
    EXPECT_EQ(r->rules().remainingBreaksForSessionBlock(uuid(10)), 1);
    EXPECT_TRUE(r->rules().isBreakActiveForSessionBlock(uuid(10)));
    EXPECT_EQ(r->activeBlockEntries()[0].subtitle, QStringLiteral("One-time session • Break active"));
    EXPECT_EQ(r.stored().sessionBlocks, r->sessionBlocks());

    r.setNow(at(9, 5));
    // From 9:05 to 9:15 is 600 seconds. Asking again during the break is refused and does not
    // lengthen it.
    EXPECT_DOUBLE_EQ(r->rules().remainingBreakTimeForSessionBlock(uuid(10)), 600);
    EXPECT_FALSE(r->rules().startBreakForSessionBlock(uuid(10)));
    EXPECT_EQ(r->errorMessage(), refusals::kBreakAlreadyActive);

    r.setNow(at(9, 50));
    // The first break ended at 9:15, so a new one may start. 9:50 plus 15 minutes would be 10:05,
    // but the block ends at 10:00 and the break with it.
    ASSERT_TRUE(r->rules().startBreakForSessionBlock(uuid(10)));
    EXPECT_EQ(r->sessionBlocks()[0].activeBreakUntil, at(10));
    EXPECT_EQ(r->rules().remainingBreaksForSessionBlock(uuid(10)), 0);

    r.setNow(at(9, 55));
    // Clears the text left by the refusal at 9:05, which is the same one expected next and would
    // otherwise hide a missing message.
    r->setErrorMessage(std::nullopt);
    // Two reasons to refuse hold at 9:55: a break runs until 10:00 and none are left. The running
    // break is reported first.
    EXPECT_FALSE(r->rules().startBreakForSessionBlock(uuid(10)));
    EXPECT_EQ(r->errorMessage(), refusals::kBreakAlreadyActive);

    // Queries of ids that no block has.
    EXPECT_FALSE(r->rules().isBreakActiveForSessionBlock(QUuid::createUuid()));
    EXPECT_EQ(r->rules().remainingBreaksForSessionBlock(QUuid::createUuid()), 0);
    EXPECT_EQ(r->rules().remainingBreakTimeForSessionBlock(QUuid::createUuid()), 0);
}

// More breaks used than allowed gives 0 rather than -3, and a break that ended five minutes ago
// gives 0 rather than -300 seconds. No break end at all also counts as no time left.
TEST(Breaks, NeverGoBelowZero)
{
    EXPECT_EQ(remainingBreaks(2, 5), 0);
    EXPECT_EQ(remainingBreaks(3, 1), 2);
    EXPECT_EQ(remainingBreakTime(at(9), at(9, 5)), 0);
    EXPECT_EQ(remainingBreakTime(std::nullopt, at(9)), 0);
    EXPECT_DOUBLE_EQ(remainingBreakTime(at(9, 10), at(9)), 600);
}

// For a rule the break settings are checked before its activity: with no breaks allowed at 18:00,
// outside the window, the answer is that breaks are not configured. A paused rule counts as not
// active, even when its condition is always.
TEST(Breaks, RecurringBlockBreakRefusalsWriteTheirTextAndChangeNothing)
{
    struct Case
    {
        const char* name;
        RecurringBlock rule;
        Date now;
        bool knownID;
        QString message;
    };
    RecurringBlock paused = ruleWithBreaks(Condition::always(), 10, 2);
    paused.temporaryDisableUntil = at(12);
    // The window is given in minutes since midnight: 540 is 9:00 and 1020 is 17:00.
    const Condition workHours = Condition::scheduled({540, 1020});
    const Case cases[] = {
        {"unknown rule", ruleWithBreaks(workHours, 10, 2), at(10), false, refusals::kRecurringBlockGone},
        {"no breaks, outside the window", ruleWithBreaks(workHours, 10, 0), at(18), true,
         refusals::kRecurringBreaksNotConfigured},
        {"outside the window", ruleWithBreaks(workHours, 10, 2), at(18), true, refusals::kRecurringBlockNotActive},
        {"paused", paused, at(10), true, refusals::kRecurringBlockNotActive},
        {"all breaks used", ruleWithBreaks(workHours, 10, 2, 2), at(10), true, refusals::kNoRecurringBreaksRemaining},
    };
    for (const Case& testCase : cases) {
        // Unlike the session block test, this one can start at the case's own time, because a rule
        // stays listed outside its window.
        RuleTracker r = trackerWith(testCase.now, {}, {testCase.rule});
        const QList<RecurringBlock> before = r->recurringBlocks();
        EXPECT_FALSE(r->rules().startBreakForRecurringBlock(testCase.knownID ? uuid(20) : QUuid::createUuid()))
            << testCase.name;
        EXPECT_EQ(r->errorMessage(), testCase.message) << testCase.name;
        EXPECT_EQ(r->recurringBlocks(), before) << testCase.name;
    }
}

TEST(Breaks, RecurringBlockBreakABreakEndsAtTheEndOfTheWindowOccurrence)
{
    RuleTracker r = trackerWith(at(16, 50), {}, {ruleWithBreaks(Condition::scheduled({540, 1020}), 20, 2)});
    ASSERT_TRUE(r->rules().startBreakForRecurringBlock(uuid(20)));
    const RecurringBlock& rule = r->recurringBlocks()[0];
    // 16:50 plus 20 minutes would be 17:10, but the window closes at 17:00, which leaves a break
    // of 600 seconds.
    EXPECT_EQ(rule.activeBreakUntil, at(17));
    EXPECT_EQ(rule.breaksUsedCount, 1);
    // A window rule counts its breaks per occurrence: its usage-day stamp stays as it was.
    EXPECT_EQ(rule.breakUsageDayStart, at(4));
    EXPECT_TRUE(r->rules().isBreakActiveForRecurringBlock(uuid(20)));
    EXPECT_EQ(r->rules().remainingBreaksForRecurringBlock(uuid(20)), 1);
    EXPECT_DOUBLE_EQ(r->rules().remainingBreakTimeForRecurringBlock(uuid(20)), 600);
    EXPECT_TRUE(r->activeBlockEntries()[0].subtitle.endsWith(QStringLiteral(" • Break active")));
    EXPECT_EQ(r.stored().recurringBlocks, r->recurringBlocks());

    r.setNow(at(16, 55));
    EXPECT_FALSE(r->rules().startBreakForRecurringBlock(uuid(20)));
    EXPECT_EQ(r->errorMessage(), refusals::kBreakAlreadyActive);
}

// Calls the decision without a tracker. A window rule's break is cut at the end of the window and
// a usage-limit rule's at the start of the next usage day, while a rule that always blocks has no
// such end.
TEST(Breaks, RecurringBlockBreakEndsFollowTheWindowOrTheUsageDay)
{
    const QList<AppGroup> groups{group(1, QStringLiteral("Work"), {kSlack})};
    struct Case
    {
        const char* name;
        Condition condition;
        qint64 minutes;
        Date now;
        Date until;
        std::optional<Date> breakUsageDayStart;
    };
    // 1320 to 420 is 22:00 to 7:00, across midnight. 23:50 plus 30 minutes is 0:20 the next day,
    // inside the window; 6:45 plus 30 would be 7:15 and is cut to 7:00. From 3:50 the usage-limit
    // break is cut at 4:00, but the one of the always rule runs to 4:20.
    const Case cases[] = {
        {"past midnight, before midnight", Condition::scheduled({1320, 420}), 30, at(23, 50),
         TrackerFixture::utc(2024, 6, 12, 0, 20), std::nullopt},
        {"past midnight, the morning end", Condition::scheduled({1320, 420}), 30, at(6, 45), at(7), std::nullopt},
        {"usage limit before the day starts", Condition::usageLimit(30), 30, at(3, 50), at(4),
         TrackerFixture::utc(2024, 6, 10, 4)},
        {"always", Condition::always(), 30, at(3, 50), at(4, 20), TrackerFixture::utc(2024, 6, 10, 4)},
    };
    for (const Case& testCase : cases) {
        RecurringBlock rule = ruleWithBreaks(testCase.condition, testCase.minutes, 2);
        // Cleared so that a stamp in the result can only come from the decision: window rules
        // leave it empty, the other two set the start of the current usage day.
        rule.breakUsageDayStart.reset();
        TodayUsage usage(usagePair({{kSlack, 3600}}));
        // The 4 is the hour at which the usage day starts.
        const Decision<RecurringBlock> decision =
            decideRecurringBlockBreak({{rule}, groups, uuid(20), testCase.now, 4, kUtc}, usage);
        // The message is read only if this fails, so a granted decision is never asked for a
        // refusal text it does not have.
        ASSERT_FALSE(decision.isRefused()) << testCase.name << " " << qPrintable(*decision.refusalMessage());
        EXPECT_EQ(decision.value().activeBreakUntil, testCase.until) << testCase.name;
        EXPECT_EQ(decision.value().breakUsageDayStart, testCase.breakUsageDayStart) << testCase.name;
        EXPECT_EQ(decision.value().breaksUsedCount, 1) << testCase.name;
    }
}

TEST(Breaks, RecurringBlockBreakANewUsageDayGivesTheBreaksBackFirst)
{
    // The only break allowed is already used, so a request is granted only if the new usage day
    // resets the count first.
    RecurringBlock rule = ruleWithBreaks(Condition::always(), 10, 1, 1);
    rule.breakUsageDayStart = TrackerFixture::utc(2024, 6, 10, 4);
    rule.activeBreakUntil = at(2);
    // 3:59 still belongs to the usage day that began on 10 June, so loading the rule must keep its
    // used break.
    RuleTracker r = trackerWith(at(3, 59), {}, {rule});
    ASSERT_EQ(r->recurringBlocks()[0].breaksUsedCount, 1);

    r.setNow(at(4, 1));
    ASSERT_TRUE(r->rules().startBreakForRecurringBlock(uuid(20)));
    // The count is 1 again because it went back to 0 and the new break was added; the grant above
    // is what shows the reset.
    EXPECT_EQ(r->recurringBlocks()[0].breaksUsedCount, 1);
    EXPECT_EQ(r->recurringBlocks()[0].breakUsageDayStart, at(4));
    EXPECT_EQ(r->recurringBlocks()[0].activeBreakUntil, at(4, 11));
}

TEST(Breaks, QueuesOnceAndFreesTheBlockAnHourLater)
{
    RuleTracker r = trackerWith(at(12), {blockWithBreaks(at(15), 0, 0, 0, true)});
    EXPECT_TRUE(r->rules().isSessionBlockStrictLocked(r->sessionBlocks()[0]));
    ASSERT_TRUE(r->rules().requestStrictUnlockForSessionBlock(uuid(10)));
    EXPECT_EQ(r->sessionBlocks()[0].strictUnlockRequestedAt, at(12));
    // Asking does not lift the strict mode: the block stays locked for the hour of waiting.
    EXPECT_TRUE(r->sessionBlocks()[0].strictMode);
    EXPECT_EQ(r.stored().sessionBlocks, r->sessionBlocks());

    r.setNow(at(12, 30));
    // A second request is refused and keeps the time of the first, so the unlock stays at 13:00
    // and does not move to 13:30.
    EXPECT_FALSE(r->rules().requestStrictUnlockForSessionBlock(uuid(10)));
    EXPECT_EQ(r->errorMessage(),
              QStringLiteral("Strict unlock already queued. This block unlocks at ") + shortTime(13) + u'.');
    EXPECT_EQ(r->sessionBlocks()[0].strictUnlockRequestedAt, at(12));
    EXPECT_TRUE(r->rules().isSessionBlockStrictLocked(r->sessionBlocks()[0]));

    // From 13:00 the block is an ordinary one that keeps blocking, softly, until its end.
    r.setNow(at(13));
    EXPECT_FALSE(r->rules().isSessionBlockStrictLocked(r->sessionBlocks()[0]));
    // The lock check above already says no by the clock; after this refresh the strict mode and
    // the waiting request are gone from the block, and its row has turned soft.
    r->loop().refreshActiveBlocks(at(13), true);
    EXPECT_FALSE(r->sessionBlocks()[0].strictMode);
    EXPECT_EQ(r->sessionBlocks()[0].strictUnlockRequestedAt, std::nullopt);
    ASSERT_NE(r.appRow(kSlack), nullptr);
    EXPECT_EQ(r.appRow(kSlack)->strength, BlockStrength::soft);
    EXPECT_EQ(r.appRow(kSlack)->blockedUntil, at(15));
}

// A request for a block that is not strict succeeds without doing anything: no request time is set
// and the stored text stays the same. Only an unknown id is refused.
TEST(Breaks, ABlockThatIsNotStrictIsLeftAsItIs)
{
    RuleTracker r = trackerWith(at(12), {blockWithBreaks(at(15), 0, 0)}, {ruleWithBreaks(Condition::always(), 0, 0)});
    const std::optional<QString> storedBefore = r.storedText();
    EXPECT_TRUE(r->rules().requestStrictUnlockForSessionBlock(uuid(10)));
    EXPECT_TRUE(r->rules().requestStrictUnlockForRecurringBlock(uuid(20)));
    EXPECT_EQ(r->sessionBlocks()[0].strictUnlockRequestedAt, std::nullopt);
    EXPECT_EQ(r->recurringBlocks()[0].strictUnlockRequestedAt, std::nullopt);
    EXPECT_EQ(r.storedText(), storedBefore);

    EXPECT_FALSE(r->rules().requestStrictUnlockForSessionBlock(QUuid::createUuid()));
    EXPECT_EQ(r->errorMessage(), refusals::kBlockGone);
    EXPECT_FALSE(r->rules().requestStrictUnlockForRecurringBlock(QUuid::createUuid()));
    EXPECT_EQ(r->errorMessage(), refusals::kRecurringBlockGone);
}

TEST(Breaks, AWindowRuleUnlocksAtTheEndOfItsOccurrenceAtTheLatest)
{
    RecurringBlock rule = ruleWithBreaks(Condition::scheduled({540, 1020}), 0, 0);
    rule.strictMode = true;
    RuleTracker r = trackerWith(at(16, 30), {}, {rule});
    // An hour from 16:30 would be 17:30, but the window closes at 17:00, so the unlock comes then.
    // The text of the second request below shows that time.
    ASSERT_TRUE(r->rules().requestStrictUnlockForRecurringBlock(uuid(20)));
    r.setNow(at(16, 40));
    EXPECT_FALSE(r->rules().requestStrictUnlockForRecurringBlock(uuid(20)));
    EXPECT_EQ(r->errorMessage(),
              QStringLiteral("Strict unlock already queued. This block unlocks at ") + shortTime(17) + u'.');

    r.setNow(at(17));
    r->loop().refreshActiveBlocks(at(17), true);
    EXPECT_FALSE(r->recurringBlocks()[0].strictMode);
}

TEST(Breaks, OnlyAStrictBlockWithoutAWaitingRequestIsQueued)
{
    // The decision takes the formatter of the unlock time as an argument, so the refusal text
    // below can be compared with a fixed string.
    const TimeOfDayText iso = [](Date instant) { return instant.toDateTime().toUTC().toString(Qt::ISODate); };
    const QList<SessionBlock> blocks{blockWithBreaks(at(15), 0, 0, 0, true)};
    const auto queued = decideSessionBlockStrictUnlock(blocks, uuid(10), at(12), iso);
    ASSERT_FALSE(queued.isRefused());
    // A granted decision carries the changed block in an optional; the list handed in keeps its
    // own copy unchanged.
    ASSERT_TRUE(queued.value().has_value());
    EXPECT_EQ(queued.value()->strictUnlockRequestedAt, at(12));

    // A request that has come due may be renewed (the block is released at the next application of due unlocks).
    const QList<SessionBlock> due{*queued.value()};
    // The hour is over exactly at 13:00: a request then is granted, while one at 12:59 is still
    // refused as already queued.
    EXPECT_FALSE(decideSessionBlockStrictUnlock(due, uuid(10), at(13), iso).isRefused());
    EXPECT_EQ(decideSessionBlockStrictUnlock(due, uuid(10), at(12, 59), iso).refusalMessage(),
              QStringLiteral("Strict unlock already queued. This block unlocks at 2024-06-11T13:00:00Z."));
}
