#pragma once

#include "blocking/rules/TodayUsage.h"
#include "blocking/rules/UsageLimits.h"
#include "model/BlockModel.h"

#include <QList>

namespace vesper {

/// The rules as the tracker holds them: the app groups and the one-time and recurring blocks that name them.
struct BlockRules
{
    QList<AppGroup> appGroups{};
    QList<SessionBlock> sessionBlocks{};
    QList<RecurringBlock> recurringBlocks{};

    bool operator==(const BlockRules&) const = default;
};

/// Some recurring rule is enabled and has a usage-limit condition: only then is usage ever read for limits.
bool hasEnabledUsageLimitRule(const QList<RecurringBlock>& recurringBlocks);

/// The figures for tests that judge usage-limit rules on today's real usage: read only while an enabled
/// usage-limit rule exists, empty otherwise.
UsagePair usageForLimitRules(const QList<RecurringBlock>& recurringBlocks, TodayUsage& usage);

} // namespace vesper
