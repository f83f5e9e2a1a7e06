/*
 * Checks the decisions behind starting, changing, extending and removing a one-time block. Each
 * decision takes the present groups or blocks and an instant, and returns either the resulting
 * value or a refusal, which is silent or carries a text. The tables also pin the order of the
 * checks, by giving inputs that break two rules at once and expecting the refusal of the first.
 * For strict blocks they hold the main rule: such a block can be lengthened at will, but shortened
 * or removed only within narrow conditions.
 */
#include "blocking/rules/OneTimeBlockOperations.h"

#include "BlockingTestSupport.h"
#include "blocking/RuleRefusalTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kSlack = QStringLiteral("com.slack");

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// A one-time block of group 1 started at 08:00.
SessionBlock block(int id, Date until, bool strict = false)
{
    return SessionBlock::make(
        {.id = uuid(id), .groupID = uuid(1), .startedAt = june11(8), .blockedUntil = until, .strictMode = strict});
}

/// The block with breaks of 15 minutes, two allowed, one used, the last one ending at breakEnd.
SessionBlock withBreak(SessionBlock block, Date breakEnd)
{
    block.breakDurationMinutes = 15;
    block.breakLimitCount = 2;
    block.breaksUsedCount = 1;
    block.activeBreakUntil = breakEnd;
    return block;
}

// Marks a strict unlock as requested. The removal cases show it falling due an hour later, or at
// the block's end if that comes first.
SessionBlock queued(SessionBlock block, Date requestedAt)
{
    block.strictUnlockRequestedAt = requestedAt;
    return block;
}

} // namespace

TEST(OneTimeBlockOperations, RefusesAnInvalidDurationSilentlyThenChecksTheGroup)
{
    // Group 1 has an app, group 2 has nothing to block, and group 3 has only the adult-site flag,
    // which is enough to count as a target.
    const QList<AppGroup> groups{group(1, QStringLiteral("Work"), {kSlack}), group(2, QStringLiteral("Empty")),
                                 group(3, QStringLiteral("Adult"), {}, {}, {}, true)};
    const Date now = june11(9);
    // Builds the expected block field by field instead of through SessionBlock::make, so the
    // numbers written in a case are compared as they stand.
    const auto started = [&](int groupID, double duration, bool strict, qint64 breakMinutes, qint64 breakCount) {
        return SessionBlock{.id = uuid(50),
                            .groupID = uuid(groupID),
                            .startedAt = now,
                            .blockedUntil = now + duration,
                            .strictMode = strict,
                            .breakDurationMinutes = breakMinutes,
                            .breakLimitCount = breakCount};
    };
    struct Case
    {
        const char* name;
        int groupID;
        double duration;
        bool strict;
        qint64 breakMinutes;
        qint64 breakCount;
        DecisionOutcome<SessionBlock> expected;
    };
    // The duration is checked before the group: minus infinity with the unknown group 9 stays
    // silent, while 600 s with the same group names the problem. NaN needs care because every
    // ordering comparison with it is false, so a test for "zero or less" would let it pass.
    // Out-of-range break values are not refused but clamped: 1000 minutes become 720, a count of
    // -3 becomes 0 and one of 11 becomes 10.
    const Case cases[] = {
        {"zero seconds", 1, 0.0, false, 0, 0, Refusal::silent()},
        {"negative zero", 1, -0.0, false, 0, 0, Refusal::silent()},
        {"minus a minute", 1, -60, false, 0, 0, Refusal::silent()},
        {"NaN", 1, kNaN, false, 0, 0, Refusal::silent()},
        {"infinity", 1, kInfinity, false, 0, 0, Refusal::silent()},
        {"minus infinity, with a group that does not exist", 9, -kInfinity, false, 0, 0, Refusal::silent()},
        {"a group that does not exist", 9, 600, false, 0, 0, Refusal::saying(refusals::kSelectValidGroup)},
        {"a group without targets", 2, 600, false, 0, 0, Refusal::saying(refusals::kGroupHasNoTargets)},
        {"a group with only the adult-site flag", 3, 600, false, 0, 0, started(3, 600, false, 0, 0)},
        {"strict, break values brought into range", 1, 1800, true, 1000, -3, started(1, 1800, true, 720, 0)},
        {"strict, ten breaks of twelve hours at most", 1, 1800, true, 720, 11, started(1, 1800, true, 720, 10)},
        {"the smallest positive duration", 1, 1e-9, false, 0, 0, started(1, 1e-9, false, 0, 0)},
    };
    for (const Case& testCase : cases) {
        const SessionBlockRequest request{.groupID = uuid(testCase.groupID),
                                          .duration = testCase.duration,
                                          .strictMode = testCase.strict,
                                          .breakDurationMinutes = testCase.breakMinutes,
                                          .breakLimitCount = testCase.breakCount};
        expectOutcome(decideSessionBlockStart(groups, request, uuid(50), now), testCase.expected, testCase.name);
    }
}

// A duration here counts from now, not from the block's start or its present end. With now at
// 09:00 and an end at 10:00, 3600 s gives the strict block its own end and is accepted, 3599 s
// would move it a second earlier and is refused, and 7200 s moves it to 11:00.
TEST(OneTimeBlockOperations, SetsTheEndFromNowAndAStrictEndOnlyMovesLater)
{
    const Date now = june11(9);
    const SessionBlock plain = block(10, june11(10));
    // Carries a queued unlock and a used break so that the cases can show both surviving a change
    // of the end.
    const SessionBlock strict = withBreak(queued(block(11, june11(10), true), june11(8, 30)), june11(8, 45));
    // An end equal to now means the block is no longer active, so neither this block nor its
    // strict twin can be edited, even to run longer.
    const SessionBlock endingNow = block(12, now);
    const SessionBlock strictEndingNow = block(13, now, true);
    const QList<SessionBlock> blocks{plain, strict, endingNow, strictEndingNow};
    // Changes nothing but the end of its copy, so comparing with it also proves that every other
    // field was left alone.
    const auto endingAt = [](SessionBlock changed, Date end) {
        changed.blockedUntil = end;
        return changed;
    };
    struct Case
    {
        const char* name;
        int id;
        double duration;
        DecisionOutcome<SessionBlock> expected;
    };
    // The checks run in this order: a positive duration, a block with the id, a block still
    // active, and last the strict rule. NaN with the unknown id 99 therefore gets the duration
    // text.
    const Case cases[] = {
        {"zero seconds", 10, 0, Refusal::saying(refusals::kDurationNotPositive)},
        {"minus infinity", 10, -kInfinity, Refusal::saying(refusals::kDurationNotPositive)},
        {"NaN, checked before the id", 99, kNaN, Refusal::saying(refusals::kDurationNotPositive)},
        {"an id that no block has", 99, 600, Refusal::saying(refusals::kBlockGone)},
        {"a block that ends at this instant", 12, 600, Refusal::saying(refusals::kOnlyActiveBlocksEditable)},
        {"a strict block that ends at this instant, asked to go longer", 13, 3600,
         Refusal::saying(refusals::kOnlyActiveBlocksEditable)},
        {"a strict block shortened by a second", 11, 3599, Refusal::saying(refusals::kStrictOnlyExtended)},
        {"a strict block given its own end", 11, 3600, strict},
        {"a strict block lengthened keeps its request and its break", 11, 7200, endingAt(strict, june11(11))},
        {"a plain block shortened to a minute", 10, 60, endingAt(plain, june11(9, 1))},
    };
    for (const Case& testCase : cases) {
        expectOutcome(decideSessionBlockDuration(blocks, uuid(testCase.id), testCase.duration, now), testCase.expected,
                      testCase.name);
    }
}

// The answer is a number of seconds counted from now, not a changed block. A block that has
// already ended is not refused here, unlike in decideSessionBlockDuration.
TEST(OneTimeBlockOperations, AddsTheExtensionToWhatIsLeftInWholeSecondsAtLeastOne)
{
    const Date now = june11(9);
    const QList<SessionBlock> blocks{block(10, now + 90.4), block(11, now - 5), block(12, now + 100, true)};
    struct Case
    {
        const char* name;
        int id;
        double extension;
        DecisionOutcome<double> expected;
    };
    // What is left plus the extension is rounded up and held to at least 1: 90.4 + 600 = 690.4
    // gives 691, -5 + 7.5 = 2.5 gives 3, and -5 + 1 = -4 gives 1. A sum beyond the 64-bit integer
    // range is capped at its maximum, since converting such a double to an integer would be
    // undefined.
    const Case cases[] = {
        {"NaN", 10, kNaN, Refusal::saying(refusals::kExtensionNotPositive)},
        {"zero", 10, 0, Refusal::saying(refusals::kExtensionNotPositive)},
        {"negative, checked before the id", 99, -600, Refusal::saying(refusals::kExtensionNotPositive)},
        {"an id that no block has", 99, 600, Refusal::saying(refusals::kBlockGone)},
        {"90.4 s left and 600 s more, rounded up", 10, 600, 691.0},
        {"whole seconds stay as they are", 12, 200, 300.0},
        {"ended 5 s ago, 1 s more: at least 1 s", 11, 1, 1.0},
        {"ended 5 s ago, 7.5 s more", 11, 7.5, 3.0},
        {"beyond the integer range", 10, 1e300, static_cast<double>(std::numeric_limits<std::int64_t>::max())},
    };
    for (const Case& testCase : cases) {
        expectOutcome(decideSessionBlockExtension(blocks, uuid(testCase.id), testCase.extension, now),
                      testCase.expected, testCase.name);
    }
}

// A removal that is allowed returns the block as it was. The checks look at a running break first,
// then at the strict hold, so a strict block on a break gets the break's text.
TEST(OneTimeBlockOperations, ABreakOrAStrictHoldWithoutADueUnlockKeepsTheBlock)
{
    const Date now = june11(9, 30);
    const SessionBlock onBreak = withBreak(block(10, june11(12)), june11(9, 40));
    const SessionBlock breakOver = withBreak(block(11, june11(12)), june11(9, 20));
    // The block ended at 09:25, so its break until 09:40 no longer holds it at 09:30.
    const SessionBlock breakPastTheEnd = withBreak(block(12, june11(9, 25)), june11(9, 40));
    const SessionBlock strict = block(13, june11(12), true);
    // Its end at 09:00 has passed, yet it cannot be removed: a strict block needs a queued unlock
    // even then.
    const SessionBlock strictEnded = block(14, june11(9), true);
    const SessionBlock strictQueued = queued(block(15, june11(12), true), june11(9));
    // The hour after 09:20 would run to 10:20, but the block ends at 09:45, so the text must name
    // 09:45.
    const SessionBlock strictQueuedNearItsEnd = queued(block(16, june11(9, 45), true), june11(9, 20));
    // Requested at 08:30 and therefore due at 09:30, which is exactly now; the due instant itself
    // already allows the removal.
    const SessionBlock strictDueNow = queued(block(17, june11(12), true), june11(8, 30));
    // An hour after the request would be 10:00, still ahead, but the block's end at 09:20 brings
    // the due time forward.
    const SessionBlock strictDueAtItsEnd = queued(block(18, june11(9, 20), true), june11(9));
    const SessionBlock strictOnBreak = withBreak(block(19, june11(12), true), june11(9, 40));
    const QList<SessionBlock> blocks{onBreak,           breakOver,    breakPastTheEnd,        strict,
                                     strictEnded,       strictQueued, strictQueuedNearItsEnd, strictDueNow,
                                     strictDueAtItsEnd, strictOnBreak};
    struct Case
    {
        const char* name;
        int id;
        DecisionOutcome<SessionBlock> expected;
    };
    // An unknown id is refused silently here, whereas changing or extending a block that does not
    // exist answers with kBlockGone.
    const Case cases[] = {
        {"an id that no block has", 99, Refusal::silent()},
        {"a break runs", 10, Refusal::saying(QStringLiteral("Break active until 09:40."))},
        {"the break is over", 11, breakOver},
        {"a break past the block's end does not count", 12, breakPastTheEnd},
        {"strict, nothing queued", 13, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"strict and ended, nothing queued", 14, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"strict, queued at 09:00", 15,
         Refusal::saying(QStringLiteral("Strict unlock queued. This block can be removed after 10:00."))},
        {"strict, queued at 09:20 and ending at 09:45: its end comes first", 16,
         Refusal::saying(QStringLiteral("Strict unlock queued. This block can be removed after 09:45."))},
        {"strict, the unlock due at this instant", 17, strictDueNow},
        {"strict, the unlock due at the block's end", 18, strictDueAtItsEnd},
        {"strict on a break: the break is named", 19, Refusal::saying(QStringLiteral("Break active until 09:40."))},
    };
    for (const Case& testCase : cases) {
        expectOutcome(decideSessionBlockRemoval(blocks, uuid(testCase.id), now, berlinTimeOfDay), testCase.expected,
                      testCase.name);
    }
}
