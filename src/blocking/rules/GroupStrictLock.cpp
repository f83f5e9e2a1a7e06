/*
 * Decides whether a group's targets are held in place by looking for one reason among four: a
 * strict one-time block, a one-time block on a break, a strict recurring rule, or a recurring rule
 * on a break. Each test first filters the rules' blocks by group id, and the four answers are
 * joined by a plain or. The recurring tests share one set of usage figures, so both judge the same
 * instant and the same usage.
 */
#include "blocking/rules/GroupStrictLock.h"

#include "blocking/rules/RecurringActivity.h"

#include <algorithm>

namespace vesper {

namespace {

// A count without a length, such as 3 breaks of 0 minutes, gives no break to take, so both must be
// at least 1.
bool allowsBreaks(const RecurringBlock& block)
{
    return block.breakLimitCount >= 1 && block.breakDurationMinutes >= 1;
}

} // namespace

bool isGroupStrictLocked(const QUuid& groupID, const BlockRules& rules, Date now, const Calendar& calendar,
                         TodayUsage& usage)
{
    const auto ofGroup = [&](const auto& block) { return block.groupID == groupID; };

    const bool strictOneTime = std::ranges::any_of(rules.sessionBlocks, [&](const SessionBlock& block) {
        return ofGroup(block) && block.blockedUntil > now && block.strictMode &&
               !isStrictUnlockDue(queuedStrictUnlockDate(block), now);
    });
    const bool oneTimeBreak = std::ranges::any_of(
        rules.sessionBlocks, [&](const SessionBlock& block) { return ofGroup(block) && isBreakActive(block, now); });

    // Today's usage can sway the result only through these rules, so other groups never cause a
    // read.
    const bool needsUsage = std::ranges::any_of(rules.recurringBlocks, [&](const RecurringBlock& block) {
        return ofGroup(block) && block.isEnabled &&
               block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit &&
               (block.strictMode || allowsBreaks(block));
    });
    const UsagePair figures = needsUsage ? usage.figures() : UsagePair{};
    const auto inForce = [&](const RecurringBlock& block) {
        return isRecurringBlockInForce(block, now, rules.appGroups, figures, calendar);
    };

    // The in-force check stands last so that it runs only for strict rules of this group whose
    // unlock is still pending.
    const bool strictRecurring = std::ranges::any_of(rules.recurringBlocks, [&](const RecurringBlock& block) {
        return ofGroup(block) && block.strictMode &&
               !isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now) && inForce(block);
    });
    const bool recurringBreak = std::ranges::any_of(rules.recurringBlocks, [&](const RecurringBlock& block) {
        return ofGroup(block) &&
               hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now) &&
               inForce(block);
    });
    return strictOneTime || oneTimeBreak || strictRecurring || recurringBreak;
}

} // namespace vesper
