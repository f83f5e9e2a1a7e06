/*
 * Reads today's usage through usage.figures() only when a recurring rule is both enabled and bound
 * to a usage limit, and otherwise returns an empty pair without touching the source.
 */
#include "blocking/rules/BlockRules.h"

#include <algorithm>

namespace vesper {

bool hasEnabledUsageLimitRule(const QList<RecurringBlock>& recurringBlocks)
{
    return std::ranges::any_of(recurringBlocks, [](const RecurringBlock& block) {
        return block.isEnabled && block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    });
}

UsagePair usageForLimitRules(const QList<RecurringBlock>& recurringBlocks, TodayUsage& usage)
{
    if (!hasEnabledUsageLimitRule(recurringBlocks))
        return {};
    return usage.figures();
}

} // namespace vesper
