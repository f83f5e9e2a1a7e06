/*
 * Checks the decisions to create, edit, remove and pause a recurring rule, each of which yields
 * either a refusal or the resulting rule. Every table row pairs a request with one expected
 * outcome, and the groups, rules, time and usage are passed in as plain values. Many rows break
 * two conditions at once, and the refusal they expect pins down which check comes first. Rows that
 * succeed compare against a whole rule, so state the decision must leave alone is covered as well.
 */
#include "blocking/rules/RecurringBlockOperations.h"

#include "BlockingTestSupport.h"
#include "blocking/RuleRefusalTexts.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

using Condition = RecurringBlock::Condition;

const QString kSlack = QStringLiteral("com.slack");
const QString kZoom = QStringLiteral("us.zoom");

/// "Work" (Slack), "Chat" (Zoom), "Empty" without targets and "Adult" with only the adult-site flag.
QList<AppGroup> groups()
{
    // Cases refer to these groups by the ids 1 to 4; id 9 is left free to stand for a group that
    // does not exist. Group 3 fails the check for targets, while group 4 passes it through its
    // flag alone.
    return {group(1, QStringLiteral("Work"), {kSlack}), group(2, QStringLiteral("Chat"), {kZoom}),
            group(3, QStringLiteral("Empty")), group(4, QStringLiteral("Adult"), {}, {}, {}, true)};
}

// Takes raw minutes of the day, so that cases can pass values no clock time has, such as -1 or
// 1440.
Condition scheduled(qint64 startMinute, qint64 endMinute)
{
    return Condition::scheduled({startMinute, endMinute});
}

/// The rule with breaks of breakMinutes, limit breaks allowed and one used, the last one ending at breakEnd.
RecurringBlock withBreak(RecurringBlock rule, Date breakEnd, qint64 breakMinutes = 10, qint64 limit = 1)
{
    // A positive length matters: a break length of 0 means breaks are off.
    rule.breakDurationMinutes = breakMinutes;
    rule.breakLimitCount = limit;
    rule.breaksUsedCount = 1;
    rule.activeBreakUntil = breakEnd;
    return rule;
}

// The time is that of the request, not of the unlock, which follows an hour later or at the
// window's end if that comes first.
RecurringBlock queued(RecurringBlock rule, Date requestedAt)
{
    rule.strictUnlockRequestedAt = requestedAt;
    return rule;
}

RecurringBlock pausedUntil(RecurringBlock rule, Date until)
{
    rule.temporaryDisableUntil = until;
    return rule;
}

// Only the flag changes, so a pause, a break or a queued unlock already on the rule stays.
RecurringBlock disabled(RecurringBlock rule)
{
    rule.isEnabled = false;
    return rule;
}

/// Rules of the test day at 09:30, each in one of the states that removing and pausing look at. Slack (Work) has
/// been used for 30 minutes today, Zoom (Chat) not at all.
struct RulesAtHalfPastNine
{
    RecurringRuleContext context() const
    {
        // No active ids from a last evaluation are given, so whether a rule is in force rests on
        // its own state at 09:30. Usage is not part of the context either; the tests pass it to
        // each decision separately.
        return {.rules = {.appGroups = groups(),
                          .recurringBlocks = {plain, onBreak, breakOfARuleNotInForce, strict, strictQueued, strictDue,
                                              strictWindowQueued, strictOutsideWindow, strictPaused, strictDisabled,
                                              strictLimitReached, strictLimitNotReached, strictOnBreak}},
                .now = now,
                .dayStartHour = 4,
                .calendar = kBerlin};
    }

    // The states below are timed around this instant: moving it would change which unlocks are
    // due, which breaks run and which windows are open.
    const Date now = june11(9, 30);
    // 1800 seconds are exactly the 30 minutes of the usage limits below, so a limit on group 1 is
    // reached and the same limit on group 2 is not.
    const UsagePair usage = usagePair({{kSlack, 1800.0}});
    const RecurringBlock plain = recurring(10, 1, Condition::always());
    const RecurringBlock onBreak = withBreak(recurring(11, 1, Condition::always()), june11(9, 40));
    // The break end lies ahead, but group 2 has no usage, so the limit is not reached and the rule
    // is not in force. Its break therefore holds nothing back.
    const RecurringBlock breakOfARuleNotInForce = withBreak(recurring(12, 2, Condition::usageLimit(30)), june11(9, 40));
    const RecurringBlock strict = recurring(13, 1, Condition::always(), true);
    // Due at 10:00, so at 09:30 the strict hold still stands.
    const RecurringBlock strictQueued = queued(recurring(14, 1, Condition::always(), true), june11(9));
    // Requested exactly an hour before now, which tests that an unlock counts at the very instant
    // it falls due.
    const RecurringBlock strictDue = queued(recurring(15, 1, Condition::always(), true), june11(8, 30));
    // An hour after the request would be 10:15, so the window's end at 09:45 decides.
    const RecurringBlock strictWindowQueued = queued(recurring(16, 1, window(9, 0, 9, 45), true), june11(9, 15));
    const RecurringBlock strictOutsideWindow = recurring(17, 1, window(20, 0, 21, 0), true);
    // The pause outlasts now, so the rule is strict but not in force.
    const RecurringBlock strictPaused = pausedUntil(recurring(18, 1, Condition::always(), true), june11(10));
    const RecurringBlock strictDisabled = disabled(recurring(19, 1, Condition::always(), true));
    const RecurringBlock strictLimitReached = recurring(20, 1, Condition::usageLimit(30), true);
    const RecurringBlock strictLimitNotReached = recurring(21, 2, Condition::usageLimit(30), true);
    // Held by both a break and strictness, to show which of the two a refusal names.
    const RecurringBlock strictOnBreak = withBreak(recurring(22, 1, Condition::always(), true), june11(9, 40));
};

} // namespace

TEST(RecurringBlockOperations, ChecksGroupThenConditionAndStoresTheNormalisedRule)
{
    const Date nine = june11(9);
    // Builds the complete rule a creation should return. Fields not named here keep their
    // defaults, so a new rule that came with a pause, a running break or a queued unlock would not
    // match.
    const auto created = [](int groupID, Condition condition, bool strict, qint64 breakMinutes, qint64 breakCount,
                            std::optional<Date> breakUsageDayStart, Date now) {
        return RecurringBlock{.id = uuid(50),
                              .groupID = uuid(groupID),
                              .strictMode = strict,
                              .condition = condition,
                              .isEnabled = true,
                              .createdAt = now,
                              .breakDurationMinutes = breakMinutes,
                              .breakLimitCount = breakCount,
                              .breakUsageDayStart = breakUsageDayStart};
    };
    struct Case
    {
        const char* name;
        RecurringBlockRequest request;
        Date now;
        // Holds either a refusal or the rule to be stored; the rows assign one or the other
        // directly.
        DecisionOutcome<RecurringBlock> expected;
    };
    // The group is checked before the condition: the first row has both wrong and gets the group's
    // refusal. Window minutes must lie in 0 to 1439. A usage limit of 0 or less is refused, while
    // 1 is accepted and raised to 5. Break values are never refused here but capped, 1000 minutes
    // to 720 and 25 breaks to 10. Only a window with two different ends goes without a usage day;
    // the others get the latest 04:00, which at 03:00 on 11 June is that of 10 June.
    const Case cases[] = {
        {"a group that does not exist, checked before the condition",
         {.groupID = uuid(9), .condition = scheduled(0, 1440)},
         nine,
         Refusal::saying(refusals::kSelectValidGroup)},
        {"a group without targets", {.groupID = uuid(3)}, nine, Refusal::saying(refusals::kGroupHasNoTargets)},
        {"a window ending at 1440",
         {.groupID = uuid(1), .condition = scheduled(540, 1440)},
         nine,
         Refusal::saying(refusals::kWindowTimesInvalid)},
        {"a window starting at -1",
         {.groupID = uuid(1), .condition = scheduled(-1, 600)},
         nine,
         Refusal::saying(refusals::kWindowTimesInvalid)},
        {"a usage limit of 0 minutes",
         {.groupID = uuid(1), .condition = Condition::usageLimit(0)},
         nine,
         Refusal::saying(refusals::kUsageLimitNotPositive)},
        {"a usage limit below 0",
         {.groupID = uuid(1), .condition = Condition::usageLimit(-5)},
         nine,
         Refusal::saying(refusals::kUsageLimitNotPositive)},
        {"a window from the first to the last minute counts breaks per window",
         {.groupID = uuid(1), .condition = scheduled(0, 1439), .strictMode = true},
         nine,
         created(1, scheduled(0, 1439), true, 0, 0, std::nullopt, nine)},
        {"a window whose ends are equal is stored as always, with the usage day",
         {.groupID = uuid(1), .condition = scheduled(1320, 1320), .breakDurationMinutes = 10, .breakLimitCount = 2},
         nine,
         created(1, Condition::always(), false, 10, 2, june11(4), nine)},
        {"a usage limit of 1 minute is stored as 5",
         {.groupID = uuid(1), .condition = Condition::usageLimit(1)},
         nine,
         created(1, Condition::usageLimit(5), false, 0, 0, june11(4), nine)},
        {"break values brought into range",
         {.groupID = uuid(1), .breakDurationMinutes = 1000, .breakLimitCount = 25},
         nine,
         created(1, Condition::always(), false, 720, 10, june11(4), nine)},
        {"a group with only the adult-site flag",
         {.groupID = uuid(4)},
         nine,
         created(4, Condition::always(), false, 0, 0, june11(4), nine)},
        {"before 04:00 the usage day is the previous one",
         {.groupID = uuid(1)},
         june11(3),
         created(1, Condition::always(), false, 0, 0, berlin(2024, 6, 10, 4), june11(3))},
    };
    for (const Case& testCase : cases) {
        // The id, the time and the day's first hour, 4, are handed in, so the expected rule can be
        // written down in full.
        expectOutcome(decideRecurringBlockCreation(groups(), testCase.request, uuid(50), testCase.now, 4, kBerlin),
                      testCase.expected, testCase.name);
    }
}

TEST(RecurringBlockOperations, ABreakOrStrictnessRefusesAndTheEditKeepsTheRulesState)
{
    const Date now = june11(9);
    // Carries as much state as possible, so that an edit losing any of it shows up: an ended
    // break, a used count, a pause, the disabled flag and an unlock request.
    RecurringBlock plain = withBreak(recurring(10, 1, Condition::always()), june11(8, 50), 5, 5);
    plain.breaksUsedCount = 3;
    // Yesterday's usage day on purpose: today's would be 11 June, 04:00, so a kept value can be
    // told from a newly computed one.
    plain.breakUsageDayStart = berlin(2024, 6, 10, 4);
    plain = queued(pausedUntil(disabled(plain), june11(9, 30)), june11(8, 30));
    const RecurringBlock onBreak = withBreak(recurring(11, 1, Condition::always()), june11(9, 5));
    const RecurringBlock breakOutsideWindow = withBreak(recurring(12, 1, window(17, 0, 18, 0)), june11(9, 5));
    // Same window and break as the rule before it, but its id is listed as active in the context.
    // That difference alone makes its break count.
    const RecurringBlock breakSeenByTheLastEvaluation = withBreak(recurring(13, 1, window(17, 0, 18, 0)), june11(9, 5));
    const RecurringBlock strictOutsideWindow = recurring(14, 1, window(20, 0, 21, 0), true);
    const RecurringBlock strictOnBreak = withBreak(recurring(15, 1, Condition::always(), true), june11(9, 5));
    const RecurringBlock windowWithoutUsageDay = recurring(16, 1, window(9, 0, 17, 0));
    const RecurringRuleContext context{
        .rules = {.appGroups = groups(),
                  .recurringBlocks = {plain, onBreak, breakOutsideWindow, breakSeenByTheLastEvaluation,
                                      strictOutsideWindow, strictOnBreak, windowWithoutUsageDay}},
        .activeRecurringBlockIDs = {uuid(13)},
        .now = now,
        .dayStartHour = 4,
        .calendar = kBerlin,
    };

    // The edit keeps the unlock request because the result is strict. The requested limit of 3
    // minutes is stored as 5, and the used count falls from 3 to 1 to fit the new break limit.
    RecurringBlock madeStrict = plain;
    madeStrict.groupID = uuid(2);
    madeStrict.strictMode = true;
    madeStrict.condition = Condition::usageLimit(5);
    madeStrict.breakLimitCount = 1;
    madeStrict.breaksUsedCount = 1;
    // Without strict mode the request is dropped. The count of 3 fits under the limit of 8 and
    // stays.
    RecurringBlock moreBreaks = plain;
    moreBreaks.strictUnlockRequestedAt.reset();
    moreBreaks.breakLimitCount = 8;
    // Starts from the edit above because the unlock request goes here too. A window with two ends
    // counts breaks per window, so the usage day is cleared.
    RecurringBlock toWindow = moreBreaks;
    toWindow.condition = window(9, 0, 17, 0);
    toWindow.breakLimitCount = 5;
    toWindow.breakUsageDayStart.reset();
    // The reverse change: a rule leaving its window has no usage day to keep and gets today's,
    // starting at 04:00.
    RecurringBlock toAlways = windowWithoutUsageDay;
    toAlways.condition = Condition::always();
    toAlways.breakUsageDayStart = june11(4);

    struct Case
    {
        const char* name;
        int id;
        RecurringBlockRequest request;
        DecisionOutcome<RecurringBlock> expected;
    };
    // A running break is named before strictness, and strictness before an invalid condition.
    // Strictness blocks editing even outside the rule's window, unlike removing and pausing, which
    // look at whether the rule is in force. For rule 12 the request repeats the stored values, so
    // the whole rule comes back unchanged, including the break end that no longer counts.
    const Case cases[] = {
        {"an id that no rule has", 99, {.groupID = uuid(1)}, Refusal::saying(refusals::kBlockGone)},
        {"a group that does not exist", 10, {.groupID = uuid(9)}, Refusal::saying(refusals::kSelectValidGroup)},
        {"a group without targets", 10, {.groupID = uuid(3)}, Refusal::saying(refusals::kGroupHasNoTargets)},
        {"a break runs", 11, {.groupID = uuid(1)}, Refusal::saying(refusals::kWaitForBreakBeforeEditing)},
        {"outside its window, a break runs for a rule the last evaluation found active",
         13,
         {.groupID = uuid(1), .condition = window(17, 0, 18, 0)},
         Refusal::saying(refusals::kWaitForBreakBeforeEditing)},
        {"strict, outside its window",
         14,
         {.groupID = uuid(1), .condition = window(20, 0, 21, 0)},
         Refusal::saying(refusals::kStrictRecurringNotEditable)},
        {"strict on a break: the break is named",
         15,
         {.groupID = uuid(1)},
         Refusal::saying(refusals::kWaitForBreakBeforeEditing)},
        {"strict with an invalid window: strictness is named",
         14,
         {.groupID = uuid(1), .condition = scheduled(0, 1440)},
         Refusal::saying(refusals::kStrictRecurringNotEditable)},
        {"a window ending at 1440",
         10,
         {.groupID = uuid(1), .condition = scheduled(540, 1440)},
         Refusal::saying(refusals::kWindowTimesInvalid)},
        {"a usage limit of 0 minutes",
         10,
         {.groupID = uuid(1), .condition = Condition::usageLimit(0)},
         Refusal::saying(refusals::kUsageLimitNotPositive)},
        {"made strict on another group: the request stays, the count drops to the new limit",
         10,
         {.groupID = uuid(2),
          .condition = Condition::usageLimit(3),
          .strictMode = true,
          .breakDurationMinutes = 5,
          .breakLimitCount = 1},
         madeStrict},
        {"not strict: the request goes, a higher limit keeps the count",
         10,
         {.groupID = uuid(1), .breakDurationMinutes = 5, .breakLimitCount = 8},
         moreBreaks},
        {"a window with two ends drops the usage day",
         10,
         {.groupID = uuid(1), .condition = window(9, 0, 17, 0), .breakDurationMinutes = 5, .breakLimitCount = 5},
         toWindow},
        {"outside its window, a break of a rule the last evaluation did not find active has ended",
         12,
         {.groupID = uuid(1), .condition = window(17, 0, 18, 0), .breakDurationMinutes = 10, .breakLimitCount = 1},
         breakOutsideWindow},
        {"a rule without a usage day gets today's", 16, {.groupID = uuid(1)}, toAlways},
    };
    for (const Case& testCase : cases) {
        // Empty usage is enough, since the stored rules are all windows or always on and none
        // depends on time spent.
        TodayUsage usage;
        expectOutcome(decideRecurringBlockUpdate(context, uuid(testCase.id), testCase.request, usage),
                      testCase.expected, testCase.name);
    }
}

TEST(RecurringBlockOperations, ABreakOrAStrictHoldInForceKeepsTheRule)
{
    const RulesAtHalfPastNine rules;
    struct Case
    {
        const char* name;
        int id;
        DecisionOutcome<RecurringBlock> expected;
    };
    // Strictness keeps a rule only while it is in force and its unlock is not yet due, so the
    // paused, disabled, out-of-window and below-limit rules can go. A refusal gives the time at
    // which the hold ends: 10:00 for a request at 09:00, but 09:45 where the window closes first.
    // A missing id is refused silently here, while editing one reports that the block is gone. An
    // allowed removal returns the rule as it was stored.
    const Case cases[] = {
        {"an id that no rule has", 99, Refusal::silent()},
        {"a break runs", 11, Refusal::saying(QStringLiteral("Break active until 09:40."))},
        {"strict on a break: the break is named", 22, Refusal::saying(QStringLiteral("Break active until 09:40."))},
        {"strict, nothing queued", 13, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"strict, queued at 09:00", 14,
         Refusal::saying(QStringLiteral("Strict unlock queued. This block can be removed after 10:00."))},
        {"strict window until 09:45, queued at 09:15: the window's end comes first", 16,
         Refusal::saying(QStringLiteral("Strict unlock queued. This block can be removed after 09:45."))},
        {"strict usage limit reached, nothing queued", 20, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"a plain rule", 10, rules.plain},
        {"a break of a rule not in force has ended", 12, rules.breakOfARuleNotInForce},
        {"strict, the unlock due at this instant", 15, rules.strictDue},
        {"strict, outside its window", 17, rules.strictOutsideWindow},
        {"strict, paused", 18, rules.strictPaused},
        {"strict, disabled", 19, rules.strictDisabled},
        {"strict usage limit not reached", 21, rules.strictLimitNotReached},
    };
    for (const Case& testCase : cases) {
        // A new usage object for each case, filled with the 30 minutes on group 1, so no case
        // depends on what an earlier one did with it.
        TodayUsage usage(rules.usage);
        expectOutcome(decideRecurringBlockRemoval(rules.context(), uuid(testCase.id), usage, berlinTimeOfDay),
                      testCase.expected, testCase.name);
    }
}

TEST(RecurringBlockOperations, PausesForAnAllowedLengthUnlessABreakOrAStrictHoldInForceKeepsTheRule)
{
    const RulesAtHalfPastNine rules;
    struct Case
    {
        const char* name;
        int id;
        qint64 minutes;
        DecisionOutcome<RecurringBlock> expected;
    };
    // Only 5, 15, 30 and 60 minutes are accepted, and the length is checked before the id: 120
    // minutes for id 99 gets the message about the length, 15 minutes the silent refusal. The
    // pause runs from now and overwrites an earlier one, so 5 minutes turn an end of 10:00 into
    // 09:35. Nothing else on the rule changes, so a disabled rule is not switched on by its pause.
    const Case cases[] = {
        {"0 minutes", 10, 0, Refusal::saying(refusals::kUnsupportedDisableDuration)},
        {"10 minutes", 10, 10, Refusal::saying(refusals::kUnsupportedDisableDuration)},
        {"45 minutes", 10, 45, Refusal::saying(refusals::kUnsupportedDisableDuration)},
        {"an unsupported length, checked before the id", 99, 120,
         Refusal::saying(refusals::kUnsupportedDisableDuration)},
        {"an id that no rule has", 99, 15, Refusal::silent()},
        {"a break runs", 11, 15, Refusal::saying(refusals::kWaitForBreakBeforeDisabling)},
        {"strict on a break: the break is named", 22, 15, Refusal::saying(refusals::kWaitForBreakBeforeDisabling)},
        {"strict, nothing queued", 13, 15, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"strict, queued at 09:00", 14, 15,
         Refusal::saying(QStringLiteral("Strict unlock queued. This block can be disabled after 10:00."))},
        {"strict usage limit reached, nothing queued", 20, 60, Refusal::saying(refusals::kQueueStrictUnlockFirst)},
        {"5 minutes", 10, 5, pausedUntil(rules.plain, june11(9, 35))},
        {"15 minutes", 10, 15, pausedUntil(rules.plain, june11(9, 45))},
        {"30 minutes", 10, 30, pausedUntil(rules.plain, june11(10))},
        {"60 minutes", 10, 60, pausedUntil(rules.plain, june11(10, 30))},
        {"a shorter pause replaces a longer one", 18, 5, pausedUntil(rules.strictPaused, june11(9, 35))},
        {"a disabled rule stays disabled", 19, 60, pausedUntil(rules.strictDisabled, june11(10, 30))},
        {"strict, outside its window", 17, 30, pausedUntil(rules.strictOutsideWindow, june11(10))},
    };
    for (const Case& testCase : cases) {
        TodayUsage usage(rules.usage);
        expectOutcome(
            decideTemporaryDisable(rules.context(), uuid(testCase.id), testCase.minutes, usage, berlinTimeOfDay),
            testCase.expected, testCase.name);
    }
}
