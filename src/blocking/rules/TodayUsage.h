#pragma once

#include "blocking/rules/UsageLimits.h"

#include "model/BlockModel.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesper {

/// The current usage day's figures for the usage-limit tests, read through a loader the first time a step
/// needs them and kept for the rest of that step, so one step costs at most one read of the usage store.
/// Without a loader the figures are empty, and no usage limit counts as reached.
class TodayUsage
{
public:
    TodayUsage() = default;
    explicit TodayUsage(std::function<UsagePair()> loader);
    /// Figures that are already known; nothing is read.
    explicit TodayUsage(UsagePair figures);

    /// The figures, read now if they have not been yet.
    const UsagePair& figures();
    /// Whether the loader has run.
    bool wasLoaded() const { return m_loaded; }

private:
    std::function<UsagePair()> m_loader;
    std::optional<UsagePair> m_figures;
    bool m_loaded = false;
};

/// The first instant at which use going on as it does now, at these seconds a second (the open session's one second
/// of use), uses up the allowance of a usage-limit rule not yet in force; nothing when that use counts toward none.
/// Today's figures are read only when it counts toward one.
std::optional<Date> usageLimitReachedAt(const QList<RecurringBlock>& rules, const QList<AppGroup>& groups,
                                        const QSet<QUuid>& activeRecurringBlockIDs, const UsagePair& usePerSecond,
                                        TodayUsage& usedToday, Date now);

} // namespace vesper
