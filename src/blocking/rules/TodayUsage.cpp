/*
 * Supplies today's usage figures on demand and predicts when a usage limit will be hit. The
 * prediction asks for the figures only after a rule has passed the cheaper tests, so the loader
 * may never run.
 */
#include "blocking/rules/TodayUsage.h"

#include "blocking/rules/RecurringActivity.h"

namespace vesper {

TodayUsage::TodayUsage(std::function<UsagePair()> loader) : m_loader(std::move(loader)) {}

TodayUsage::TodayUsage(UsagePair figures) : m_figures(std::move(figures)) {}

const UsagePair& TodayUsage::figures()
{
    // Once set, the figures are not refreshed; a later step needs a new object to see newer usage.
    if (!m_figures) {
        if (m_loader) {
            m_figures = m_loader();
            m_loaded = true;
        } else {
            m_figures = UsagePair{};
        }
    }
    return *m_figures;
}

std::optional<Date> usageLimitReachedAt(const QList<RecurringBlock>& rules, const QList<AppGroup>& groups,
                                        const QSet<QUuid>& activeRecurringBlockIDs, const UsagePair& usePerSecond,
                                        TodayUsage& usedToday, Date now)
{
    std::optional<Date> first;
    const std::optional<OneApplicationUsage> one = oneApplicationUsage(usePerSecond);
    for (const RecurringBlock& rule : rules) {
        // A temporary disable that ends exactly at now no longer excludes the rule.
        if (!rule.isEnabled || rule.condition.kind() != RecurringBlock::Condition::Kind::usageLimit ||
            activeRecurringBlockIDs.contains(rule.id) ||
            (rule.temporaryDisableUntil && *rule.temporaryDisableUntil > now))
            continue;
        const AppGroup* group = findGroup(groups, rule.groupID);
        if (!group)
            continue;
        const double rate = one ? usageSeconds(*group, *one) : usageSeconds(*group, usePerSecond);
        // Tested before today's figures are touched, and it also keeps the division below from
        // dividing by zero.
        if (rate <= 0)
            continue;
        // One already used up is found by the next evaluating pass; it has no instant ahead.
        const double remaining =
            double(rule.condition.minutesPerDay()) * 60 - usageSeconds(*group, usedToday.figures());
        if (remaining <= 0)
            continue;
        // With 30 minutes allowed, 1500 s used and a rate of 1, 300 s remain and the instant is
        // 300 s ahead; at a rate of 2 it is 150 s ahead.
        const Date reached = now + remaining / rate;
        if (!first || reached < *first)
            first = reached;
    }
    return first;
}

} // namespace vesper
