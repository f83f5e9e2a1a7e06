/*
 * Decides breaks and strict unlocks without storing anything. A decision finds the block in the
 * caller's list, passes a row of refusals and returns a changed copy built by make, which the
 * caller has to write back. The break decisions add one to the used count and set an end time; the
 * unlock decisions only stamp the time of the request, and queuedStrictUnlockDate derives the due
 * date from that stamp. The small functions at the end read the same fields for display and lock
 * checks.
 */
#include "blocking/rules/BreakOperations.h"

#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "model/DayBoundary.h"

#include <algorithm>

namespace vesper {

namespace {

const QString kBreakAlreadyActive = QStringLiteral("A break is already active.");

// A limit or a length below 1 means that the block has no breaks at all, so the steps after this
// check can count on a length of at least one minute.
bool allowsBreaks(qint64 breakLimitCount, qint64 breakDurationMinutes)
{
    return breakLimitCount >= 1 && breakDurationMinutes >= 1;
}

// Dates are added to in seconds, so 5 minutes become 300.0. The cast comes before the
// multiplication, which keeps a very large minute count from overflowing the integer.
double breakLength(qint64 breakDurationMinutes)
{
    return static_cast<double>(breakDurationMinutes) * 60.0;
}

Refusal alreadyQueuedRefusal(Date unlockDate, const TimeOfDayText& timeText)
{
    return Refusal::saying(QStringLiteral("Strict unlock already queued. This block unlocks at ") +
                           timeText(unlockDate) + u'.');
}

} // namespace

Decision<SessionBlock> decideSessionBlockBreak(const QList<SessionBlock>& blocks, const QUuid& id, Date now)
{
    const SessionBlock* block = findSessionBlock(blocks, id);
    if (!block)
        return Refusal::saying(QStringLiteral("This block no longer exists."));
    if (block->blockedUntil <= now)
        return Refusal::saying(QStringLiteral("This block is no longer active."));
    if (!allowsBreaks(block->breakLimitCount, block->breakDurationMinutes))
        return Refusal::saying(QStringLiteral("Breaks are not configured for this block."));
    // Asked before the allowance: with a limit of 1, a second request during the break is told
    // that a break is running, not that none remain.
    if (isBreakActive(*block, now))
        return Refusal::saying(kBreakAlreadyActive);
    if (block->breaksUsedCount >= block->breakLimitCount)
        return Refusal::saying(QStringLiteral("No breaks remaining for this block."));
    // A break never outlasts its block: a 15-minute break asked for 10 minutes before the end
    // lasts 10 minutes.
    const Date until = std::min(block->blockedUntil, now + breakLength(block->breakDurationMinutes));
    if (until <= now)
        return Refusal::saying(QStringLiteral("Unable to start a break for this block."));
    SessionBlock onBreak = *block;
    onBreak.breaksUsedCount = block->breaksUsedCount + 1;
    onBreak.activeBreakUntil = until;
    return SessionBlock::make(onBreak);
}

Decision<RecurringBlock> decideRecurringBlockBreak(const RecurringBreakInput& input, TodayUsage& usage)
{
    const RecurringBlock* rule = findRecurringBlock(input.recurringBlocks, input.id);
    if (!rule)
        return Refusal::saying(QStringLiteral("This recurring block no longer exists."));
    if (!allowsBreaks(rule->breakLimitCount, rule->breakDurationMinutes))
        return Refusal::saying(QStringLiteral("Breaks are not configured for this recurring block."));
    const RecurringBlock::Condition& condition = rule->condition;
    // Figures are fetched only for this kind; other kinds pass the force check with empty ones,
    // which spares them the reading of usage.
    const bool isUsageLimit = condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    const UsagePair figures = isUsageLimit ? usage.figures() : UsagePair{};
    if (!isRecurringBlockInForce(*rule, input.now, input.appGroups, figures, input.calendar))
        return Refusal::saying(QStringLiteral("This recurring block is not currently active."));
    if (rule->activeBreakUntil && *rule->activeBreakUntil > input.now)
        return Refusal::saying(kBreakAlreadyActive);
    // The stored count is taken as it stands. For rules counted by day,
    // resetDailyRecurringBreaksIfNeeded must therefore have run first, or breaks of an earlier day
    // still use up the allowance.
    if (rule->breaksUsedCount >= rule->breakLimitCount)
        return Refusal::saying(QStringLiteral("No breaks remaining for this recurring block."));

    const Date breakEnd = input.now + breakLength(rule->breakDurationMinutes);
    Date until = breakEnd;
    // When no current window end is found, the full length stands. Rules that are neither counted
    // per window nor usage limits keep the full length too.
    if (countsBreaksPerWindow(condition)) {
        const ScheduledWindow& window = condition.window();
        if (const std::optional<Date> windowEnd =
                currentScheduledWindowEnd(window.startMinuteOfDay, window.endMinuteOfDay, input.now, input.calendar))
            until = std::min(*windowEnd, breakEnd);
    } else if (isUsageLimit) {
        // With a usage day that ends at 04:00, a 30-minute break begun at 03:50 ends at 04:00, so
        // it does not run into the next day's allowance.
        until = std::min(usageDayInterval(input.now, input.dayStartHour, input.calendar).end, breakEnd);
    }
    if (until <= input.now)
        return Refusal::saying(QStringLiteral("Unable to start a break for this recurring block."));

    RecurringBlock onBreak = *rule;
    onBreak.breaksUsedCount = rule->breaksUsedCount + 1;
    onBreak.activeBreakUntil = until;
    // Marks the count as belonging to today. With an old mark, the next daily reset would rewrite
    // it: 2 used breaks would become 1 while the break runs, or 0 after it, and give breaks back.
    if (!countsBreaksPerWindow(condition))
        onBreak.breakUsageDayStart = dayStart(input.now, input.dayStartHour, input.calendar);
    onBreak.isEnabled = true;
    return RecurringBlock::make(onBreak);
}

Decision<std::optional<SessionBlock>> decideSessionBlockStrictUnlock(const QList<SessionBlock>& blocks, const QUuid& id,
                                                                     Date now, const TimeOfDayText& timeText)
{
    const SessionBlock* block = findSessionBlock(blocks, id);
    if (!block)
        return Refusal::saying(QStringLiteral("This block no longer exists."));
    // An empty optional is an accepted answer, distinct from a refusal: there is nothing to unlock
    // and so nothing to write.
    if (!block->strictMode)
        return std::optional<SessionBlock>();
    // Only a date still ahead refuses. Once it has come, the request goes through and takes a new
    // time stamp.
    if (const std::optional<Date> unlockDate = queuedStrictUnlockDate(*block); unlockDate && *unlockDate > now)
        return alreadyQueuedRefusal(*unlockDate, timeText);
    SessionBlock requested = *block;
    requested.strictUnlockRequestedAt = now;
    return std::optional<SessionBlock>(SessionBlock::make(requested));
}

Decision<std::optional<RecurringBlock>> decideRecurringBlockStrictUnlock(const QList<RecurringBlock>& blocks,
                                                                         const QUuid& id, Date now,
                                                                         const Calendar& calendar,
                                                                         const TimeOfDayText& timeText)
{
    const RecurringBlock* rule = findRecurringBlock(blocks, id);
    if (!rule)
        return Refusal::saying(QStringLiteral("This recurring block no longer exists."));
    if (!rule->strictMode)
        return std::optional<RecurringBlock>();
    // Unlike a one-time block, a recurring rule needs now and the calendar to find its unlock
    // date.
    if (const std::optional<Date> unlockDate = queuedStrictUnlockDate(*rule, now, calendar);
        unlockDate && *unlockDate > now)
        return alreadyQueuedRefusal(*unlockDate, timeText);
    RecurringBlock requested = *rule;
    requested.strictUnlockRequestedAt = now;
    return std::optional<RecurringBlock>(RecurringBlock::make(requested));
}

bool isSessionBlockStrictLocked(const SessionBlock& block, Date now)
{
    if (!block.strictMode)
        return false;
    const std::optional<Date> unlockDate = queuedStrictUnlockDate(block);
    // The lock opens at the very moment of the date: with an unlock at 15:00 the block is locked
    // just before 15:00 and free at 15:00.
    return !unlockDate || now < *unlockDate;
}

qint64 remainingBreaks(qint64 breakLimitCount, qint64 breaksUsedCount)
{
    // The used count may exceed the limit: 3 used of 2 gives 0 rather than -1.
    return std::max<qint64>(0, breakLimitCount - breaksUsedCount);
}

double remainingBreakTime(const std::optional<Date>& activeBreakUntil, Date now)
{
    if (!activeBreakUntil)
        return 0;
    // A break that has ended may still be stored in the block, and its negative difference becomes
    // 0.
    return std::max(0.0, *activeBreakUntil - now);
}

} // namespace vesper
