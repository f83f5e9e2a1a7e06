#pragma once

#include "agent/ToolDispatch.h"

#include "agent/PendingProposals.h"

#include <QString>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

/// The result text and, when the result reports it, the block suggestion to stage.
struct BlockSuggestionOutcome
{
    QString result;
    std::optional<AgentBlockSuggestion> staged;
};

/// A one-time block on an existing group, for the user's review.
BlockSuggestionOutcome suggestOneTimeBlock(const QString& arguments, const AppUsageTracker& tracker,
                                           SuggestionSource source);
/// A recurring block (a daily window, a daily allowance or always) on an existing group, for the user's review.
BlockSuggestionOutcome suggestRecurringBlock(const QString& arguments, const AppUsageTracker& tracker,
                                             SuggestionSource source);
/// Moves the end of a running one-time block later at once; stages nothing.
QString extendActiveBlock(const QString& arguments, AppUsageTracker& tracker);

/// Their rows of the tool table.
AgentTool suggestOneTimeBlockTool();
AgentTool suggestRecurringBlockTool();
AgentTool extendActiveBlockTool();

} // namespace vesper::agent::tools
