/*
 * Starts breaks from blocks, handles strict unlock requests and answers how much break is left,
 * for session blocks and recurring blocks alike. The four operations share one path: take the time
 * once, run the prologue, let a decide function judge the stored blocks, then refuse with its
 * message or put the changed block back. The prologue must come before the decision, which reads
 * the lists as they stand after it. The queries at the end only read the stored blocks.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/BreakOperations.h"
#include "blocking/rules/DailyBreakReset.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"

namespace vesper {

bool AppUsageTracker::startBreakForSessionBlock(const QUuid& id)
{
    // One instant serves the prologue, the decision and the commit, so a block that ends in
    // between cannot be judged by two different times.
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    const Decision<SessionBlock> decision = decideSessionBlockBreak(m_sessionBlocks, id, now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    commitSessionBlock(decision.value(), now, true);
    return true;
}

bool AppUsageTracker::startBreakForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    const int dayStartHour = static_cast<int>(m_dayBoundarySettings.startHour);
    // A new usage day gives usage-limit and always rules their breaks back before the allowance is judged.
    QList<RecurringBlock> reset = m_recurringBlocks;
    const bool didReset = resetDailyRecurringBreaksIfNeeded(reset, now, dayStartHour, m_calendar);
    if (didReset)
        publish(m_recurringBlocks, reset, Field::RecurringBlocks);
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    // Saved before the decision, because a refusal below returns without reaching
    // finishRuleOperation; the breaks given back stay given back even when this request is turned
    // down.
    if (didReset)
        persistBlockingState();

    // Taken after the prologue and for the same instant as the decision, which weighs the rule
    // against today's usage.
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockBreak({.recurringBlocks = m_recurringBlocks,
                                                                         .appGroups = m_appGroups,
                                                                         .id = id,
                                                                         .now = now,
                                                                         .dayStartHour = dayStartHour,
                                                                         .calendar = m_calendar},
                                                                        usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // The change is made in a copy, because publish takes the new list beside the member it
    // replaces.
    QList<RecurringBlock> blocks = m_recurringBlocks;
    replaceRecurringBlock(blocks, decision.value());
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    finishRuleOperation(now, true, true);
    return true;
}

// There are three outcomes: a refusal shows its message; an accepted request without a block has
// nothing to change and returns true with no commit; an accepted request with a block commits that
// block.
bool AppUsageTracker::requestStrictUnlockForSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::unlocksOnly);
    const Decision<std::optional<SessionBlock>> decision = decideSessionBlockStrictUnlock(
        m_sessionBlocks, id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    if (!decision.value())
        return true;
    commitSessionBlock(*decision.value(), now, false);
    return true;
}

// Follows the session block's request, with the same three outcomes, but the decision also needs
// the calendar. An accepted request that carries no rule returns before anything is published.
bool AppUsageTracker::requestStrictUnlockForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::unlocksOnly);
    const Decision<std::optional<RecurringBlock>> decision = decideRecurringBlockStrictUnlock(
        m_recurringBlocks, id, now, m_calendar, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    if (!decision.value())
        return true;
    QList<RecurringBlock> blocks = m_recurringBlocks;
    replaceRecurringBlock(blocks, *decision.value());
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    finishRuleOperation(now, false, true);
    return true;
}

bool AppUsageTracker::isSessionBlockStrictLocked(const SessionBlock& block) const
{
    // The qualifier is needed: inside the class the plain name finds this one-argument method and
    // hides the free function.
    return vesper::isSessionBlockStrictLocked(block, now());
}

bool AppUsageTracker::isBreakActiveForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_sessionBlocks, id);
    return block && isBreakActive(*block, now());
}

// An id that is not in the list gives 0, the same answer as a block with no breaks left, so
// callers cannot tell the two apart by this number.
qint64 AppUsageTracker::remainingBreaksForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_sessionBlocks, id);
    return block ? remainingBreaks(block->breakLimitCount, block->breaksUsedCount) : 0;
}

// Measured from now to the end of the active break, so the value shrinks between calls; an unknown
// id gives 0.
double AppUsageTracker::remainingBreakTimeForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_sessionBlocks, id);
    return block ? remainingBreakTime(block->activeBreakUntil, now()) : 0;
}

bool AppUsageTracker::isBreakActiveForRecurringBlock(const QUuid& id)
{
    const RecurringBlock* rule = findRecurringBlock(m_recurringBlocks, id);
    return rule && isRecurringBreakActive(*rule, now());
}

// Works from the used count as stored and does not apply the daily reset itself. Early in a new
// usage day the answer still rests on the old count until a reset, such as the one in
// startBreakForRecurringBlock, has been published.
qint64 AppUsageTracker::remainingBreaksForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(m_recurringBlocks, id);
    return rule ? remainingBreaks(rule->breakLimitCount, rule->breaksUsedCount) : 0;
}

double AppUsageTracker::remainingBreakTimeForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(m_recurringBlocks, id);
    return rule ? remainingBreakTime(rule->activeBreakUntil, now()) : 0;
}

} // namespace vesper
