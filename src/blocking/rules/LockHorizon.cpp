/*
 * Works out when a lock that holds now will end, by reducing lists of rows and blocks to single
 * optional instants. Three partial results are computed separately: the latest end of hard, locked
 * rows, the latest end of a strict break, and the horizon of the strict holds. The last function
 * combines them, with an empty optional meaning no such end throughout. The caller passes the ids
 * of the recurring rules in force, which are taken as given here, so they should belong to the
 * same instant as now.
 */
#include "blocking/rules/LockHorizon.h"

#include "blocking/rules/RecurringActivity.h"

namespace vesper {

std::optional<Date> laterOf(std::optional<Date> a, std::optional<Date> b)
{
    // An empty side gives way to the other, so a search can start from nothing and take in ends
    // one by one.
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

namespace {

template <typename Row> std::optional<Date> latestHardLockedRowEnd(const QList<Row>& rows, Date now)
{
    // The latest end of all, when it lies after now, is the latest of those that do.
    Date latest = now;
    for (const Row& row : rows) {
        if (row.strength == BlockStrength::hard && row.isLocked)
            latest = std::max(latest, row.blockedUntil);
    }
    // The comparison is strict: with now at 100 and rows ending at 90 and 100, latest stays 100
    // and the result is empty.
    return latest > now ? std::optional(latest) : std::nullopt;
}

} // namespace

std::optional<Date> latestHardLockedEnd(const QList<BlockedApp>& rows, Date now)
{
    return latestHardLockedRowEnd(rows, now);
}

std::optional<Date> latestHardLockedEnd(const QList<BlockedWebsite>& rows, Date now)
{
    return latestHardLockedRowEnd(rows, now);
}

std::optional<Date> strictBreakLockUntil(const QList<SessionBlock>& sessionBlocks,
                                         const QList<RecurringBlock>& recurringBlocks,
                                         const QSet<QUuid>& activeRecurringBlockIDs, Date now, const Calendar& calendar)
{
    std::optional<Date> latest;
    for (const SessionBlock& block : sessionBlocks) {
        if (isBreakActive(block, now) && block.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(block), now))
            latest = laterOf(latest, block.activeBreakUntil);
    }
    for (const RecurringBlock& block : recurringBlocks) {
        // A break of a rule that is not in force holds nothing, even if its end still lies ahead.
        if (!activeRecurringBlockIDs.contains(block.id) || !block.strictMode)
            continue;
        if (!hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now))
            continue;
        if (!isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now))
            latest = laterOf(latest, block.activeBreakUntil);
    }
    return latest;
}

StrictHoldHorizon strictHoldHorizon(const QList<SessionBlock>& sessionBlocks,
                                    const QList<RecurringBlock>& recurringBlocks,
                                    const QSet<QUuid>& activeRecurringBlockIDs, Date now, const Calendar& calendar)
{
    StrictHoldHorizon horizon;
    for (const SessionBlock& block : sessionBlocks) {
        if (!block.strictMode || block.blockedUntil <= now)
            continue;
        const std::optional<Date> unlock = queuedStrictUnlockDate(block);
        // A queued unlock that is still ahead replaces the block's own end; without one the hold
        // lasts until the block ends.
        if (!isStrictUnlockDue(unlock, now))
            horizon.latestEnd = laterOf(horizon.latestEnd, unlock.value_or(block.blockedUntil));
    }
    for (const RecurringBlock& block : recurringBlocks) {
        if (!block.strictMode || !activeRecurringBlockIDs.contains(block.id))
            continue;
        const std::optional<Date> unlock = queuedStrictUnlockDate(block, now, calendar);
        if (isStrictUnlockDue(unlock, now))
            continue;
        // Stays empty for a rule without a window, so that only a queued unlock can give it an
        // end.
        std::optional<Date> end;
        if (block.condition.kind() == RecurringBlock::Condition::Kind::scheduled) {
            const ScheduledWindow& window = block.condition.window();
            end = currentScheduledWindowEnd(window.startMinuteOfDay, window.endMinuteOfDay, now, calendar);
        }
        // The earlier instant wins, as either one ends the hold: a window ending at 17:00 with an
        // unlock at 15:30 gives 15:30.
        if (unlock)
            end = end ? std::min(*end, *unlock) : *unlock;
        // One rule without an end does not discard the ends found so far; the flag is kept beside
        // latestEnd, and lockHorizon reads both.
        if (end)
            horizon.latestEnd = laterOf(horizon.latestEnd, end);
        else
            horizon.openEnded = true;
    }
    return horizon;
}

std::optional<Date> lockHorizon(std::optional<Date> hardLockedRowsEnd, std::optional<Date> strictBreakEnd,
                                const StrictHoldHorizon& holds, bool lockRows)
{
    // Strict holds alone make no lock; they only shape an end that rows or a break supply.
    if (!hardLockedRowsEnd && !strictBreakEnd)
        return std::nullopt;
    std::optional<Date> rowsEnd = hardLockedRowsEnd;
    // Rows ending at 500 under holds ending at 300 lock until 300. With an open-ended hold the cap
    // is skipped and 500 stands, because that hold may keep the rows hard beyond 300.
    if (rowsEnd && holds.latestEnd && !holds.openEnded)
        rowsEnd = std::min(*rowsEnd, *holds.latestEnd);
    std::optional<Date> breakEnd = strictBreakEnd;
    // A break ending at 200 with holds ending at 400 gives 400 when rows lock, and 200 when they
    // do not.
    if (breakEnd && lockRows)
        breakEnd = laterOf(breakEnd, holds.latestEnd);
    return laterOf(rowsEnd, breakEnd);
}

} // namespace vesper
