/*
 * Keeps the recommendation records in the rule book: each change copies the list, edits it, prunes
 * it to the retention period, sets it back and then persists the blocking state. The recent
 * queries prune a copy to the days asked for and leave the stored records alone.
 */
#include "tracker/AppUsageTracker.h"

#include <algorithm>

namespace vesper {

// The daily recommendation's records: what the run staged, its expiry at the next recommendation day, and the
// recent history the run reads back.

void AppUsageTracker::clearLatestAgentContextEvent(const QUuid& id)
{
    const std::optional<AgentContextEvent>& event = latestAgentContextEvent();
    // The id is compared so that a caller done with an older event does not clear a newer one that
    // has replaced it.
    if (event && event->id == id)
        m_rules.setLatestAgentContextEvent(std::nullopt);
}

QSet<QUuid> AppUsageTracker::expireStaleDailyRecommendationRecords(Date before)
{
    QSet<QUuid> expired;
    for (const DailyRecommendationRecord& record : dailyRecommendationRecords()) {
        // Only records still at suggested expire, and the limit is exclusive: one created exactly
        // at before is kept.
        if (record.outcome == DailyRecommendationRecord::Outcome::suggested && record.createdAt < before)
            expired.insert(record.id);
    }
    // With nothing to expire, the state is neither set nor saved.
    if (expired.isEmpty())
        return expired;
    const Date now = this->now();
    QList<DailyRecommendationRecord> records = dailyRecommendationRecords();
    for (DailyRecommendationRecord& record : records) {
        if (expired.contains(record.id)) {
            record.outcome = DailyRecommendationRecord::Outcome::ignored;
            record.resolvedAt = now;
        }
    }
    m_rules.setDailyRecommendationRecords(pruneRecords(records, kDailyRecommendationRetentionDays, now));
    persistBlockingState();
    return expired;
}

void AppUsageTracker::storeDailyRecommendationRecord(const DailyRecommendationRecord& record)
{
    QList<DailyRecommendationRecord> records = dailyRecommendationRecords();
    // Storing an id again replaces its record and moves it to the end of the list, so no id
    // appears twice.
    records.removeIf([&](const DailyRecommendationRecord& stored) { return stored.id == record.id; });
    records.append(record);
    m_rules.setDailyRecommendationRecords(pruneRecords(records, kDailyRecommendationRetentionDays, now()));
    persistBlockingState();
}

QList<DailyRecommendationRecord> AppUsageTracker::recentDailyRecommendationRecords(qint64 days) const
{
    return pruneRecords(dailyRecommendationRecords(), days, now());
}

QList<BlockRuleEventRecord> AppUsageTracker::recentBlockRuleEventRecords(qint64 days) const
{
    return pruneRecords(blockRuleEventRecords(), days, now());
}

} // namespace vesper
