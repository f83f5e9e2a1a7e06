#include "tracker/AppUsageTracker.h"

#include "blocking/rules/RuleRecords.h"

namespace vesper {

void AppUsageTracker::recordRecommendationOutcome(const QUuid& id, DailyRecommendationRecord::Outcome outcome)
{
    std::optional<QList<DailyRecommendationRecord>> records =
        recordingRecommendationOutcome(m_dailyRecommendationRecords, id, outcome, now());
    if (!records)
        return;
    publish(m_dailyRecommendationRecords, std::move(*records), Field::DailyRecommendationRecords);
    persistBlockingState();
}

void AppUsageTracker::recordAgentContextEvent(const QString& message)
{
    if (std::optional<AgentContextEvent> event = makeAgentContextEvent(message, QUuid::createUuid(), now()))
        publish(m_latestAgentContextEvent, std::move(event), Field::LatestAgentContextEvent);
}

QList<BlockSuggestion> AppUsageTracker::weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration)
{
    const Date now = this->now();
    const DateInterval period{now - kWeeklySuggestionPeriod, now};
    return vesper::weeklyBlockSuggestions(sessionsIncludingActive(period, now), period, maximumCount, minimumDuration,
                                          m_appBundleIdentifier);
}

} // namespace vesper
