#include "blocking/rules/LockHorizon.h"

#include "blocking/rules/RecurringActivity.h"

namespace vesper {

std::optional<Date> laterOf(std::optional<Date> a, std::optional<Date> b)
{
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
        if (!activeRecurringBlockIDs.contains(block.id) || !block.strictMode)
            continue;
        if (!hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now))
            continue;
        if (!isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now))
            latest = laterOf(latest, block.activeBreakUntil);
    }
    return latest;
}

} // namespace vesper
