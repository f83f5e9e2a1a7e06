#pragma once

#include "agent/PendingProposals.h"
#include "model/HistoryRecords.h"
#include "model/Suggestions.h"

#include <QJsonObject>

#include <optional>

namespace vesper::agent {

/// The four places a staged proposal waits in, as the daily run finds them after its last turn.
struct StagedProposals
{
    std::optional<AgentBlockSuggestion> blockSuggestion{};
    std::optional<PendingGroupSuggestion> groupSuggestion{};
    std::optional<PendingGroupBlockBundle> bundle{};
    std::optional<PendingAgentMutation> mutation{};
};

/// What the daily run records of the proposal it staged: the record (its creation time left to the caller, outcome
/// suggested) and the details of the event "daily_recommendation_staged", none for a group suggestion.
struct DailyRecommendationEntry
{
    DailyRecommendationRecord record;
    std::optional<QJsonObject> eventDetails;
};

/// The entry of the first proposal of the daily source, visiting the block suggestion, the group suggestion, the
/// bundle and the change in that order; none when no place holds one.
std::optional<DailyRecommendationEntry> dailyRecommendationEntry(const StagedProposals& proposals);

} // namespace vesper::agent
