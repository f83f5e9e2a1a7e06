/*
 * Decides whether a recurring rule may be created, edited, removed or paused, and builds the rule
 * that results. Each decision looks up the stored rule where there is one, runs its refusals in a
 * fixed order, where the first that applies is the one reported, and otherwise returns a rule.
 * Nothing is stored here: the stored lists are only read, and replaceRecurringBlock is the one
 * function that changes a list, the one it is handed. Today's usage is passed along as TodayUsage
 * and its figures are asked for only when a usage-limit rule has to be tested.
 */
#include "blocking/rules/RecurringBlockOperations.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "model/DayBoundary.h"

#include <algorithm>

namespace vesper {

namespace {

constexpr qint64 kLastMinuteOfDay = 1439;
// Both delays are in seconds. The lag puts the refresh just after the end of the pause, when
// isRecurringBlockInForce no longer sees the rule as paused.
constexpr double kTemporaryDisableRefreshLag = 0.5;
constexpr double kMinimumTemporaryDisableRefreshDelay = 1;

/// Today's usage for the rule's tests: read for usage-limit rules only.
UsagePair figuresFor(const RecurringBlock& rule, TodayUsage& usage)
{
    // The empty figures returned for the other kinds are harmless, because recurringBlockApplies
    // reads usage for usage-limit rules alone.
    if (rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit)
        return usage.figures();
    return {};
}

bool isMinuteOfDay(qint64 minute)
{
    return minute >= 0 && minute <= kLastMinuteOfDay;
}

/// The refusal of a way out of a rule that a running break or a strict hold keeps: the break, the queued unlock's
/// time ("… This block can be <verb> after <time>.") or the request to queue one.
std::optional<Refusal> heldRuleRefusal(const RecurringRuleContext& context, const RecurringBlock& rule,
                                       TodayUsage& usage, const TimeOfDayText& timeText, const QString& breakRefusal,
                                       const QString& verb)
{
    // The break is tested before the strict hold, so a strict rule in a break is refused with the
    // break's text. An empty breakRefusal asks for the text with the end time; activeBreakUntil
    // can be dereferenced there because a break only counts as active when it has one.
    if (isRecurringBreakActive(rule, context.now, context.activeRecurringBlockIDs, context.rules.appGroups, usage,
                               context.calendar)) {
        if (breakRefusal.isEmpty())
            return Refusal::saying(QStringLiteral("Break active until ") + timeText(*rule.activeBreakUntil) + u'.');
        return Refusal::saying(breakRefusal);
    }
    if (isRecurringBlockStrictLocked(rule, context.now, context.rules.appGroups, usage, context.calendar)) {
        // A strict-locked rule has either no queued unlock or one still to come, since a due one
        // has ended the lock. With a request at 14:00 and now 14:20, an always-on rule is refused
        // with 15:00 as the time.
        if (const std::optional<Date> unlockDate = queuedStrictUnlockDate(rule, context.now, context.calendar)) {
            return Refusal::saying(QStringLiteral("Strict unlock queued. This block can be ") + verb +
                                   QStringLiteral(" after ") + timeText(*unlockDate) + u'.');
        }
        return queueStrictUnlockFirstRefusal();
    }
    return std::nullopt;
}

} // namespace

std::optional<Refusal> recurringConditionRefusal(const RecurringBlock::Condition& condition)
{
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::always:
        return std::nullopt;
    case RecurringBlock::Condition::Kind::scheduled:
        // Both ends may be 0 to 1439, so 1440 is refused. Equal ends pass: scheduledWindowContains
        // takes them as the whole day.
        if (isMinuteOfDay(condition.window().startMinuteOfDay) && isMinuteOfDay(condition.window().endMinuteOfDay))
            return std::nullopt;
        return Refusal::saying(QStringLiteral("Scheduled window times are invalid."));
    case RecurringBlock::Condition::Kind::usageLimit:
        if (condition.minutesPerDay() > 0)
            return std::nullopt;
        return Refusal::saying(QStringLiteral("Usage-limit minutes must be greater than zero."));
    }
    return std::nullopt;
}

bool countsBreaksPerWindow(const RecurringBlock::Condition& condition)
{
    // A window with equal ends never closes, so it has no occurrences to count by. 540 to 1020
    // counts per window, 540 to 540 per usage day.
    return condition.kind() == RecurringBlock::Condition::Kind::scheduled &&
           condition.window().startMinuteOfDay != condition.window().endMinuteOfDay;
}

bool isRecurringBreakActive(const RecurringBlock& rule, Date now, const QSet<QUuid>& activeRecurringBlockIDs,
                            const QList<AppGroup>& groups, TodayUsage& usage, const Calendar& calendar)
{
    if (!hasRunningBreak(rule.breakLimitCount, rule.breakDurationMinutes, rule.activeBreakUntil, now))
        return false;
    // Being in the last evaluation's active set is enough and spares the usage read. The test
    // below catches a rule that has come into force since that evaluation.
    if (activeRecurringBlockIDs.contains(rule.id))
        return true;
    return isRecurringBlockInForce(rule, now, groups, figuresFor(rule, usage), calendar);
}

bool isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now, const QList<AppGroup>& groups,
                                  TodayUsage& usage, const Calendar& calendar)
{
    // Fetched before the strict test, so a usage-limit rule asks for today's figures even when it
    // is not strict.
    const UsagePair figures = figuresFor(rule, usage);
    if (!rule.strictMode)
        return false;
    // A due unlock ends the lock by itself, even while the rule still carries strictMode and its
    // request.
    if (isStrictUnlockDue(queuedStrictUnlockDate(rule, now, calendar), now))
        return false;
    return isRecurringBlockInForce(rule, now, groups, figures, calendar);
}

Decision<RecurringBlock> decideRecurringBlockCreation(const QList<AppGroup>& groups,
                                                      const RecurringBlockRequest& request, const QUuid& newID,
                                                      Date now, int dayStartHour, const Calendar& calendar)
{
    // The group is checked before the condition, so a request wrong in both is refused for its
    // group.
    if (const std::optional<Refusal> refusal = blockableGroupRefusal(groups, request.groupID))
        return *refusal;
    if (const std::optional<Refusal> refusal = recurringConditionRefusal(request.condition))
        return *refusal;
    // Stays empty for a rule that counts breaks per window; for the others it marks the usage day
    // to which the break count belongs.
    std::optional<Date> breakUsageDayStart;
    if (!countsBreaksPerWindow(request.condition))
        breakUsageDayStart = dayStart(now, dayStartHour, calendar);
    return RecurringBlock::make({
        .id = newID,
        .groupID = request.groupID,
        .strictMode = request.strictMode,
        .strictUnlockRequestedAt = std::nullopt,
        .condition = request.condition,
        .isEnabled = true,
        .createdAt = now,
        .breakDurationMinutes = request.breakDurationMinutes,
        .breakLimitCount = request.breakLimitCount,
        .breaksUsedCount = 0,
        .activeBreakUntil = std::nullopt,
        .breakUsageDayStart = breakUsageDayStart,
        .temporaryDisableUntil = std::nullopt,
    });
}

Decision<RecurringBlock> decideRecurringBlockUpdate(const RecurringRuleContext& context, const QUuid& id,
                                                    const RecurringBlockRequest& request, TodayUsage& usage)
{
    const RecurringBlock* stored = findRecurringBlock(context.rules.recurringBlocks, id);
    if (!stored)
        return Refusal::saying(QStringLiteral("This block no longer exists."));
    if (const std::optional<Refusal> refusal = blockableGroupRefusal(context.rules.appGroups, request.groupID))
        return *refusal;
    // Tested before strictMode, so a strict rule in a break is told to wait first and refused as
    // strict only once the break is over.
    if (isRecurringBreakActive(*stored, context.now, context.activeRecurringBlockIDs, context.rules.appGroups, usage,
                               context.calendar))
        return Refusal::saying(QStringLiteral("Wait for the active break to end before editing this rule."));
    // Unlike removing and pausing, this looks neither at whether the rule is in force nor at a
    // queued unlock: strict mode alone refuses the edit.
    if (stored->strictMode)
        return Refusal::saying(QStringLiteral("Strict recurring blocks cannot be edited."));
    if (const std::optional<Refusal> refusal = recurringConditionRefusal(request.condition))
        return *refusal;

    // An edit between two rules that count per usage day keeps the stored day, so it does not
    // start a new one. A rule that had a window has no day stored and gets the current one; a rule
    // that becomes a window loses its day.
    std::optional<Date> breakUsageDayStart;
    if (!countsBreaksPerWindow(request.condition))
        breakUsageDayStart =
            stored->breakUsageDayStart.value_or(dayStart(context.now, context.dayStartHour, context.calendar));
    // Identity, enable flag, creation time and a running pause come from the stored rule, so an
    // edit neither switches a rule on nor ends its pause.
    return RecurringBlock::make({
        .id = stored->id,
        .groupID = request.groupID,
        .strictMode = request.strictMode,
        .strictUnlockRequestedAt = request.strictMode ? stored->strictUnlockRequestedAt : std::nullopt,
        .condition = request.condition,
        .isEnabled = stored->isEnabled,
        .createdAt = stored->createdAt,
        .breakDurationMinutes = request.breakDurationMinutes,
        .breakLimitCount = request.breakLimitCount,
        // The count is kept, only lowered to a smaller limit (the initialiser clamps it).
        .breaksUsedCount = stored->breaksUsedCount,
        .activeBreakUntil = stored->activeBreakUntil,
        .breakUsageDayStart = breakUsageDayStart,
        .temporaryDisableUntil = stored->temporaryDisableUntil,
    });
}

Decision<RecurringBlock> decideRecurringBlockRemoval(const RecurringRuleContext& context, const QUuid& id,
                                                     TodayUsage& usage, const TimeOfDayText& timeText)
{
    const RecurringBlock* stored = findRecurringBlock(context.rules.recurringBlocks, id);
    if (!stored)
        return Refusal::silent();
    // The empty break text makes heldRuleRefusal name the time at which the break ends.
    if (const std::optional<Refusal> refusal =
            heldRuleRefusal(context, *stored, usage, timeText, QString(), QStringLiteral("removed")))
        return *refusal;
    // The rule is returned as it stood, which is the form makeRuleEventRecord expects.
    return *stored;
}

std::optional<Refusal> temporaryDisableRefusal(qint64 minutes)
{
    if (isAllowedTemporaryDisableMinutes(minutes))
        return std::nullopt;
    return Refusal::saying(QStringLiteral("Choose a supported temporary-disable duration."));
}

Decision<RecurringBlock> decideTemporaryDisable(const RecurringRuleContext& context, const QUuid& id, qint64 minutes,
                                                TodayUsage& usage, const TimeOfDayText& timeText)
{
    // Comes before the lookup, so an unsupported duration is answered with its text even when the
    // id is unknown, which by itself is refused silently.
    if (const std::optional<Refusal> refusal = temporaryDisableRefusal(minutes))
        return *refusal;
    const RecurringBlock* stored = findRecurringBlock(context.rules.recurringBlocks, id);
    if (!stored)
        return Refusal::silent();
    const QString breakRefusal = QStringLiteral("Wait for the active break to end before disabling this rule.");
    if (const std::optional<Refusal> refusal =
            heldRuleRefusal(context, *stored, usage, timeText, breakRefusal, QStringLiteral("disabled")))
        return *refusal;
    // Works on a copy; the rule in the context stays as it is.
    RecurringBlock paused = *stored;
    // Minutes become seconds: 15 gives now + 900. The new end replaces an earlier one instead of
    // adding to it, so 5 minutes asked for at 14:10 end at 14:15 even if the rule was paused until
    // 14:30.
    paused.temporaryDisableUntil = context.now + static_cast<double>(minutes) * 60.0;
    return RecurringBlock::make(paused);
}

double temporaryDisableRefreshDelay(Date temporaryDisableUntil, Date present)
{
    // With 300 s left the delay is 300.5 s. With 0.2 s left the sum is 0.7 s and the minimum of 1
    // s applies, as it does when the pause has already ended and the difference is negative.
    return std::max(temporaryDisableUntil - present + kTemporaryDisableRefreshLag,
                    kMinimumTemporaryDisableRefreshDelay);
}

BlockRuleEventRecord makeRuleEventRecord(BlockRuleEventRecord::Action action, const RecurringBlock& rule,
                                         const QList<AppGroup>& groups, const QUuid& id, Date now,
                                         std::optional<qint64> disableDurationMinutes)
{
    // Group name, description and condition are written into the record itself, so it can still be
    // read after the rule or group is changed or deleted. The group therefore has to be in the
    // list when the record is made.
    return BlockRuleEventRecord{
        .id = id,
        .createdAt = now,
        .action = action,
        .ruleKind = BlockRuleEventRecord::RuleKind::recurring,
        .blockID = rule.id,
        .groupID = rule.groupID,
        .groupName = groupName(groups, rule.groupID),
        .ruleDescription = displayDescription(rule.condition),
        .recurringCondition = rule.condition,
        .strictMode = rule.strictMode,
        .disableDurationMinutes = disableDurationMinutes,
    };
}

QList<BlockRuleEventRecord> appendingRuleEvent(const QList<BlockRuleEventRecord>& records,
                                               const BlockRuleEventRecord& record, Date now)
{
    // The caller's list is left alone. The new record is added before pruning, so it passes
    // through the same filter and ordering as the older ones.
    QList<BlockRuleEventRecord> appended = records;
    appended.append(record);
    return pruneRecords(appended, kBlockRuleEventRetentionDays, now);
}

const RecurringBlock* findRecurringBlock(const QList<RecurringBlock>& blocks, const QUuid& id)
{
    const auto it = std::ranges::find_if(blocks, [&](const RecurringBlock& block) { return block.id == id; });
    // Points into the given list and is valid only while that list lives unchanged; the decisions
    // above copy the rule before they alter it.
    return it == blocks.end() ? nullptr : &*it;
}

void replaceRecurringBlock(QList<RecurringBlock>& blocks, const RecurringBlock& block)
{
    const auto it = std::ranges::find_if(blocks, [&](const RecurringBlock& stored) { return stored.id == block.id; });
    // With no rule of that id the list stays as it was: the rule is not appended, so one removed
    // in the meantime does not come back.
    if (it != blocks.end())
        *it = block;
}

} // namespace vesper
