/*
 * Checks the decisions to start a break and to queue a strict unlock, for one-time blocks and for
 * recurring rules. Each table test builds a list of blocks or rules, asks for one of them by id at
 * a fixed time, and compares the outcome with a refusal text or with the changed copy to store.
 * The small ids are the successful inputs that the expected values are built from, while several
 * list entries break more than one condition to fix the order of the checks. Recurring decisions
 * also take today's usage, which is to be read only when a usage limit needs it.
 */
#include "blocking/rules/BreakOperations.h"

#include "BlockingTestSupport.h"
#include "blocking/RuleRefusalTexts.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");

/// A one-time block of group 1 started at 08:00, with breaks of breakMinutes, breakLimit allowed and used of them
/// taken.
SessionBlock block(int id, Date until, qint64 breakMinutes, qint64 breakLimit, qint64 used = 0,
                   std::optional<Date> breakEnd = std::nullopt)
{
    // Without breakEnd no break has been taken up to now or is on record as running; used is set
    // on its own and is not derived from it.
    return SessionBlock::make({.id = uuid(id),
                               .groupID = uuid(1),
                               .startedAt = june11(8),
                               .blockedUntil = until,
                               .breakDurationMinutes = breakMinutes,
                               .breakLimitCount = breakLimit,
                               .breaksUsedCount = used,
                               .activeBreakUntil = breakEnd});
}

/// A rule of group 1 with breaks of breakMinutes, breakLimit allowed and used of them taken; its usage day stamp is
/// a day old, so that a rewrite shows.
RecurringBlock rule(int id, Condition condition, qint64 breakMinutes, qint64 breakLimit, qint64 used = 0,
                    std::optional<Date> breakEnd = std::nullopt)
{
    // The break fields are filled in after recurring has built the rule, so the result goes
    // through make once more with them in place.
    RecurringBlock result = recurring(id, 1, condition);
    result.breakDurationMinutes = breakMinutes;
    result.breakLimitCount = breakLimit;
    result.breaksUsedCount = used;
    result.activeBreakUntil = breakEnd;
    result.breakUsageDayStart = berlin(2024, 6, 10, 4);
    return RecurringBlock::make(result);
}

// Builds the expected result of a started break from the input block. The argument is a copy, so
// the input in the list stays as it was. The used count is the new total, not an increment. It
// serves both block types, as they share these field names.
template <typename Block> Block onBreak(Block block, qint64 used, Date until)
{
    block.breaksUsedCount = used;
    block.activeBreakUntil = until;
    return block;
}

// Makes a strict copy for either block type. Without a time no unlock is queued, and a time
// already on the block is cleared.
template <typename Block> Block strict(Block block, std::optional<Date> unlockRequestedAt = std::nullopt)
{
    block.strictMode = true;
    block.strictUnlockRequestedAt = unlockRequestedAt;
    return block;
}

} // namespace

TEST(BreakOperations, CountsTheBreakAndEndsItWithItsLengthOrTheBlock)
{
    const Date now = june11(9);
    // Asked at 09:00, a 15-minute break runs until 09:15, well before the block's end at 10:00.
    const SessionBlock fresh = block(10, june11(10), 15, 2);
    // The same 15 minutes would reach 09:15, but the block ends at 09:10 and the break is cut to
    // that.
    const SessionBlock endingSoon = block(11, june11(9, 10), 15, 2);
    // One of two breaks is used and ended at 08:30, before now, so the second may start and the
    // count becomes 2.
    const SessionBlock afterABreak = block(12, june11(10), 15, 2, 1, june11(8, 30));
    // The unlock request from 08:30 must come through the break unchanged: a break neither clears
    // nor renews it.
    const SessionBlock strictQueued = strict(block(13, june11(10), 10, 1), june11(8, 30));
    // Blocks 20 to 25 are refused. Block 20 has ended and also has no break settings, and 25 has
    // used its breaks while the last one runs; these two show which reason is named first.
    const QList<SessionBlock> blocks{
        fresh,
        endingSoon,
        afterABreak,
        strictQueued,
        block(20, now, 0, 0),
        block(21, june11(10), 0, 3),
        block(22, june11(10), 15, 0),
        block(23, june11(10), 15, 2, 1, june11(9, 5)),
        block(24, june11(10), 15, 2, 2),
        block(25, june11(10), 15, 2, 2, june11(9, 5)),
    };
    struct Case
    {
        const char* name;
        int id;
        DecisionOutcome<SessionBlock> expected;
    };
    // The order these cases fix is: the block exists, it still runs, breaks are configured, no
    // break is running, and one is left. Accepted cases compare the whole block, so an unwanted
    // change to another field can show as well.
    const Case cases[] = {
        {"an id that no block has", 99, Refusal::saying(refusals::kBlockGone)},
        {"a block that ends at this instant, before its break settings", 20,
         Refusal::saying(refusals::kBlockNotActive)},
        {"breaks of no length", 21, Refusal::saying(refusals::kBreaksNotConfigured)},
        {"no break allowed", 22, Refusal::saying(refusals::kBreaksNotConfigured)},
        {"a break runs", 23, Refusal::saying(refusals::kBreakAlreadyActive)},
        {"all breaks used", 24, Refusal::saying(refusals::kNoBreaksRemaining)},
        {"all breaks used and the last one runs: the running break is named", 25,
         Refusal::saying(refusals::kBreakAlreadyActive)},
        {"the first break lasts its length", 10, onBreak(fresh, 1, june11(9, 15))},
        {"a break ends with the block", 11, onBreak(endingSoon, 1, june11(9, 10))},
        {"another break once the last one is over", 12, onBreak(afterABreak, 2, june11(9, 15))},
        {"a strict block stays strict with its request", 13, onBreak(strictQueued, 1, june11(9, 10))},
    };
    for (const Case& testCase : cases)
        expectOutcome(decideSessionBlockBreak(blocks, uuid(testCase.id), now), testCase.expected, testCase.name);
}

TEST(BreakOperations, NeedsTheRuleInForceAndEndsWithTheWindowOrTheUsageDay)
{
    const Condition workHours = window(9, 0, 17, 0);
    // At 16:50 a 20-minute break would last until 17:10; the window closes at 17:00 and cuts it to
    // ten minutes.
    const RecurringBlock inWindow = rule(10, workHours, 20, 2);
    const RecurringBlock always = rule(11, Condition::always(), 30, 2);
    // The limit is 30 minutes and the usage below is 1800 seconds, so the limit counts as reached
    // exactly at its value.
    const RecurringBlock limitReached = rule(12, Condition::usageLimit(30), 30, 1);
    // Its last break ended at 11:30. At 12:00 the second one may start and runs to 12:20, far from
    // the window's end.
    const RecurringBlock windowAfterABreak = rule(13, workHours, 20, 2, 1, june11(11, 30));
    // The pause lasts until 17:00, so at 16:50 this rule is not in force although its condition
    // would always hold.
    RecurringBlock paused = rule(20, Condition::always(), 10, 2);
    paused.temporaryDisableUntil = june11(17);
    RecurringBlock disabled = rule(21, Condition::always(), 10, 2);
    disabled.isEnabled = false;
    // Rule 23 has a break length of zero and is also outside its window, which shows that the
    // settings are checked before the state. This is the reverse of one-time blocks, where an
    // ended block is named first. Rule 25 needs 60 minutes of usage and gets only 30.
    const QList<RecurringBlock> rules{
        inWindow,
        always,
        limitReached,
        windowAfterABreak,
        paused,
        disabled,
        rule(22, workHours, 0, 0),
        rule(23, window(18, 0, 20, 0), 0, 2),
        rule(24, window(18, 0, 20, 0), 10, 2),
        rule(25, Condition::usageLimit(60), 10, 2),
        rule(26, workHours, 20, 2, 1, june11(16, 55)),
        rule(27, workHours, 20, 2, 2),
    };
    // Slack, Work's only target, has been used for 30 minutes today.
    const UsagePair usage = usagePair({{kSlack, 1800.0}});
    // Extends onBreak by the usage day stamp, which a started break may rewrite on a recurring
    // rule.
    const auto started = [](RecurringBlock onBreakRule, qint64 used, Date until, std::optional<Date> usageDayStart) {
        onBreakRule = onBreak(onBreakRule, used, until);
        onBreakRule.breakUsageDayStart = usageDayStart;
        return onBreakRule;
    };
    // This is the stamp that rule() puts on its results, so a case expecting it for a window rule
    // says that the stamp was left alone.
    const Date yesterday4 = berlin(2024, 6, 10, 4);
    struct Case
    {
        const char* name;
        int id;
        Date now;
        DecisionOutcome<RecurringBlock> expected;
    };
    // Usage days start at 04:00. At 16:50 on June 11 the day began at 04:00 that morning, so
    // always and usage-limit rules get that stamp and a 30-minute break until 17:20. At 03:45 the
    // day that began on June 10 still runs: the break would last until 04:15 but ends at 04:00,
    // and the stamp is still that of June 10. Window rules end with their window instead and keep
    // the stamp they had.
    const Case cases[] = {
        {"an id that no rule has", 99, june11(16, 50), Refusal::saying(refusals::kRecurringBlockGone)},
        {"no breaks, inside its window", 22, june11(16, 50), Refusal::saying(refusals::kRecurringBreaksNotConfigured)},
        {"breaks of no length, outside the window: the settings are named", 23, june11(16, 50),
         Refusal::saying(refusals::kRecurringBreaksNotConfigured)},
        {"outside its window", 24, june11(16, 50), Refusal::saying(refusals::kRecurringBlockNotActive)},
        {"a usage limit not reached", 25, june11(16, 50), Refusal::saying(refusals::kRecurringBlockNotActive)},
        {"paused", 20, june11(16, 50), Refusal::saying(refusals::kRecurringBlockNotActive)},
        {"disabled", 21, june11(16, 50), Refusal::saying(refusals::kRecurringBlockNotActive)},
        {"a break runs", 26, june11(16, 50), Refusal::saying(refusals::kBreakAlreadyActive)},
        {"all breaks used", 27, june11(16, 50), Refusal::saying(refusals::kNoRecurringBreaksRemaining)},
        {"a window break ends with the window; the usage day stamp stays", 10, june11(16, 50),
         started(inWindow, 1, june11(17), yesterday4)},
        {"another window break once the last one is over", 13, june11(12),
         started(windowAfterABreak, 2, june11(12, 20), yesterday4)},
        {"an always rule's break lasts its length and stamps the usage day", 11, june11(16, 50),
         started(always, 1, june11(17, 20), june11(4))},
        {"a usage-limit break lasts its length inside the usage day", 12, june11(16, 50),
         started(limitReached, 1, june11(17, 20), june11(4))},
        {"a usage-limit break ends with the usage day", 12, june11(3, 45),
         started(limitReached, 1, june11(4), yesterday4)},
    };
    for (const Case& testCase : cases) {
        // A fresh object for each case, so that no case sees usage state left by the one before.
        TodayUsage today(usage);
        const RecurringBreakInput input{.recurringBlocks = rules,
                                        .appGroups = {group(1, QStringLiteral("Work"), {kSlack})},
                                        .id = uuid(testCase.id),
                                        .now = testCase.now,
                                        .dayStartHour = 4,
                                        .calendar = kBerlin};
        expectOutcome(decideRecurringBlockBreak(input, today), testCase.expected, testCase.name);
    }
}

TEST(BreakOperations, ReadsTodaysUsageOnlyForAUsageLimitRule)
{
    // Both rules are in force and have a break left, so the only difference that matters is the
    // kind of condition.
    const QList<RecurringBlock> rules{rule(10, Condition::always(), 10, 1), rule(11, Condition::usageLimit(30), 10, 1)};
    for (const int id : {10, 11}) {
        // The usage is given as a function here, not as a value, so wasLoaded can tell whether the
        // decision asked for it.
        TodayUsage usage([] { return usagePair({{kSlack, 1800.0}}); });
        const Decision<RecurringBlock> decision = decideRecurringBlockBreak(
            {rules, {group(1, QStringLiteral("Work"), {kSlack})}, uuid(id), june11(12), 4, kBerlin}, usage);
        EXPECT_FALSE(decision.isRefused()) << id;
        // Rule 11 needs the 1800 seconds to know that its 30 minutes are reached; rule 10 is in
        // force without them.
        EXPECT_EQ(usage.wasLoaded(), id == 11) << id;
    }
}

TEST(BreakOperations, QueuesOnAStrictBlockUnlessAnEarlierRequestIsStillWaiting)
{
    const Date now = june11(12, 30);
    const SessionBlock plain = block(10, june11(15), 0, 0);
    const SessionBlock unqueued = strict(block(11, june11(15), 0, 0));
    // A queued unlock falls due after one hour: the request from 11:30 is due at 12:30, which is
    // now. It no longer counts as waiting, so a new request replaces it.
    const SessionBlock dueNow = strict(block(14, june11(15), 0, 0), june11(11, 30));
    // This block ended half an hour before now. The decision checks for a strict block and a
    // waiting request, not whether the block still runs.
    const SessionBlock endedUnqueued = strict(block(15, june11(12), 0, 0));
    // Both inline blocks were queued at 12:00 and would unlock at 13:00. Block 13 ends at 12:40,
    // so its text names that earlier time.
    const QList<SessionBlock> blocks{plain,
                                     unqueued,
                                     strict(block(12, june11(15), 0, 0), june11(12)),
                                     strict(block(13, june11(12, 40), 0, 0), june11(12)),
                                     dueNow,
                                     endedUnqueued};
    // The request time is the only field that an accepted request changes.
    const auto requested = [&](SessionBlock requestedBlock) {
        requestedBlock.strictUnlockRequestedAt = now;
        return std::optional<SessionBlock>(requestedBlock);
    };
    struct Case
    {
        const char* name;
        int id;
        // There are three results: a refusal, a block to store, or an empty optional, which means
        // accepted with nothing to write.
        DecisionOutcome<std::optional<SessionBlock>> expected;
    };
    const Case cases[] = {
        {"an id that no block has", 99, Refusal::saying(refusals::kBlockGone)},
        {"not strict: nothing to write", 10, std::optional<SessionBlock>()},
        {"strict, nothing queued", 11, requested(unqueued)},
        {"queued at 12:00", 12,
         Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at 13:00."))},
        {"queued at 12:00, ending at 12:40", 13,
         Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at 12:40."))},
        {"a request due at this instant is renewed", 14, requested(dueNow)},
        {"an ended block may queue too", 15, requested(endedUnqueued)},
    };
    for (const Case& testCase : cases) {
        // The formatter is passed in, so the expected texts can hold plain times such as 13:00
        // whatever the locale of the machine.
        expectOutcome(decideSessionBlockStrictUnlock(blocks, uuid(testCase.id), now, berlinTimeOfDay),
                      testCase.expected, testCase.name);
    }
}

TEST(BreakOperations, QueuesOnAStrictRuleWhateverItsStateUnlessARequestIsStillWaiting)
{
    const Date now = june11(16, 40);
    const RecurringBlock unqueued = strict(recurring(11, 1, Condition::always()));
    // Paused, disabled and out-of-window rules can be queued like active ones, unlike for a break,
    // which needs the rule in force.
    RecurringBlock paused = strict(recurring(12, 1, Condition::always()));
    paused.temporaryDisableUntil = june11(18);
    RecurringBlock disabled = strict(recurring(13, 1, Condition::always()));
    disabled.isEnabled = false;
    const RecurringBlock outsideWindow = strict(recurring(14, 1, window(18, 0, 20, 0)));
    // The window closed at 12:00 and the request came at 16:30, with no window running that could
    // delay it. It is due at once, so at 16:40 it is not waiting and gets renewed.
    const RecurringBlock afterTheDaysWindow = strict(recurring(15, 1, window(9, 0, 12, 0)), june11(16, 30));
    // Rules 20 to 22 still wait at 16:40. Rule 20 unlocks one hour after 16:00. Rule 21 would
    // unlock at 17:30, but its window ends at 17:00; rule 22 would unlock at 17:35, but its window
    // ends at 16:50. The earlier time is the one in the text.
    const QList<RecurringBlock> rules{
        recurring(10, 1, Condition::always()),
        unqueued,
        paused,
        disabled,
        outsideWindow,
        afterTheDaysWindow,
        strict(recurring(20, 1, Condition::always()), june11(16)),
        strict(recurring(21, 1, window(9, 0, 17, 0)), june11(16, 30)),
        strict(recurring(22, 1, window(16, 0, 16, 50)), june11(16, 35)),
    };
    const auto requested = [&](RecurringBlock requestedRule) {
        requestedRule.strictUnlockRequestedAt = now;
        return std::optional<RecurringBlock>(requestedRule);
    };
    struct Case
    {
        const char* name;
        int id;
        DecisionOutcome<std::optional<RecurringBlock>> expected;
    };
    const Case cases[] = {
        {"an id that no rule has", 99, Refusal::saying(refusals::kRecurringBlockGone)},
        {"not strict: nothing to write", 10, std::optional<RecurringBlock>()},
        {"strict, nothing queued", 11, requested(unqueued)},
        {"strict and paused", 12, requested(paused)},
        {"strict and disabled", 13, requested(disabled)},
        {"strict, outside its window", 14, requested(outsideWindow)},
        {"queued after the day's window ended: due at once, so renewed", 15, requested(afterTheDaysWindow)},
        {"an always rule queued at 16:00", 20,
         Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at 17:00."))},
        {"a window until 17:00 queued at 16:30: the window's end comes first", 21,
         Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at 17:00."))},
        {"a window until 16:50 queued at 16:35", 22,
         Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at 16:50."))},
    };
    for (const Case& testCase : cases) {
        // The calendar is needed because a window's end is a time of day, which becomes an instant
        // only in a time zone.
        expectOutcome(decideRecurringBlockStrictUnlock(rules, uuid(testCase.id), now, kBerlin, berlinTimeOfDay),
                      testCase.expected, testCase.name);
    }
}
