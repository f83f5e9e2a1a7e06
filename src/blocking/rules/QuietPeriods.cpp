#include "blocking/rules/QuietPeriods.h"

#include "blocking/rules/RecurringActivity.h"
#include "model/DayBoundary.h"

#include <algorithm>
#include <cmath>

namespace vesper {

Date nextEvaluationChange(const BlockRules& rules, Date now, int dayStartHour, const Calendar& calendar)
{
    Date next = usageDayInterval(now, dayStartHour, calendar).end;
    const auto consider = [&](const std::optional<Date>& instant) {
        if (instant && *instant > now && *instant < next)
            next = *instant;
    };
    for (const SessionBlock& block : rules.sessionBlocks) {
        consider(block.blockedUntil);
        consider(block.activeBreakUntil);
        consider(queuedStrictUnlockDate(block));
    }
    for (const RecurringBlock& rule : rules.recurringBlocks) {
        consider(rule.temporaryDisableUntil);
        consider(rule.activeBreakUntil);
        consider(queuedStrictUnlockDate(rule, now, calendar));
        // Local offsets are whole minutes, so local minutes begin where minutes since 1970 do.
        if (rule.condition.kind() == RecurringBlock::Condition::Kind::scheduled)
            consider(Date((std::floor(now.secondsSince1970() / 60) + 1) * 60));
    }
    return next;
}

bool isQuietPass(const ActiveBlockEvaluationInput& input, const ActiveBlockEvaluation& pass,
                 const QList<ActiveBlockEntry>& publishedEntries)
{
    return !pass.strictUnlocksApplied && !pass.recurringBlocksRewritten && !pass.endedSessionBlocksRemoved &&
           !pass.rowsSoftened && !pass.usageLimitEvaluationDayChanged &&
           pass.sessionBlocks == input.rules.sessionBlocks && pass.recurringBlocks == input.rules.recurringBlocks &&
           pass.activeRecurringBlockIDs == input.activeRecurringBlockIDs &&
           pass.activeBlockEntries == publishedEntries && rowsDifferOnlyInRollingEnds(input.rows, pass.rows, input.now);
}

bool evaluatesWithoutUsage(const ActiveBlockEvaluationInput& input)
{
    return !input.lastUsageLimitEvaluationDayStart &&
           std::ranges::none_of(input.rules.recurringBlocks, [](const RecurringBlock& rule) {
               return rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
           });
}

QuietPeriod QuietPeriod::after(ActiveBlockEvaluationInput stateAfterPass)
{
    const Date now = stateAfterPass.now;
    const Date change =
        nextEvaluationChange(stateAfterPass.rules, now, stateAfterPass.dayStartHour, stateAfterPass.calendar);
    return QuietPeriod{.state = std::move(stateAfterPass), .until = std::min(change, now + kRecurringRowHorizon / 2)};
}

bool QuietPeriod::covers(const ActiveBlockEvaluationInput& input) const
{
    if ((input.evaluateUsageLimits && !evaluatesWithoutUsage(input)) || input.now < state.now || input.now >= until)
        return false;
    ActiveBlockEvaluationInput same = input;
    same.now = state.now;
    same.evaluateUsageLimits = state.evaluateUsageLimits;
    // Lists that were not touched since share their data with the state, and compare at once.
    return same == state;
}

} // namespace vesper
