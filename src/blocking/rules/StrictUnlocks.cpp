/*
 * Ends strict mode for one-time blocks and recurring rules whose queued unlock is due. Both loops
 * edit the rules in place and gather the affected groups, and only then are the rows softened
 * against the updated rules.
 */
#include "blocking/rules/StrictUnlocks.h"

#include "blocking/rules/RecurringActivity.h"

namespace vesper {

bool applyDueStrictUnlocks(BlockRules& rules, BlockedRows& rows, Date now, const Calendar& calendar, TodayUsage& usage)
{
    QSet<QUuid> releasedGroups;
    for (SessionBlock& block : rules.sessionBlocks) {
        if (!block.strictMode || !block.strictUnlockRequestedAt)
            continue;
        if (!isStrictUnlockDue(queuedStrictUnlockDate(block), now))
            continue;
        SessionBlock unlocked = block;
        unlocked.strictMode = false;
        unlocked.strictUnlockRequestedAt.reset();
        // The changed copy goes back through make, so the stored block is one that make has built.
        block = SessionBlock::make(unlocked);
        releasedGroups.insert(block.groupID);
    }
    for (RecurringBlock& block : rules.recurringBlocks) {
        if (!block.strictMode || !block.strictUnlockRequestedAt)
            continue;
        if (!isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now))
            continue;
        RecurringBlock unlocked = block;
        unlocked.strictMode = false;
        unlocked.strictUnlockRequestedAt.reset();
        block = RecurringBlock::make(unlocked);
        releasedGroups.insert(block.groupID);
    }
    // With nothing released, the rows stay untouched and usage is not read.
    if (releasedGroups.isEmpty())
        return false;
    softenBlockedTargets(rows, releasedGroups, rules, now, calendar, usage);
    return true;
}

} // namespace vesper
