#pragma once

#include "agent/ToolDispatch.h"

#include "agent/PendingProposals.h"

#include <QString>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

/// Stages a one-time block on an existing group as the tracker's pending block suggestion.
QString suggestOneTimeBlock(const QString& arguments, AppUsageTracker& tracker, SuggestionSource source);
/// Stages a recurring block (a daily window, a daily allowance or always) on an existing group.
QString suggestRecurringBlock(const QString& arguments, AppUsageTracker& tracker, SuggestionSource source);
/// Moves the end of a running one-time block later at once; stages nothing.
QString extendActiveBlock(const QString& arguments, AppUsageTracker& tracker);

/// Their rows of the tool table.
AgentTool suggestOneTimeBlockTool();
AgentTool suggestRecurringBlockTool();
AgentTool extendActiveBlockTool();

} // namespace vesper::agent::tools
