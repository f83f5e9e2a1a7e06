#pragma once

#include "agent/ToolDispatch.h"

#include "agent/PendingProposals.h"

#include <QString>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

// The tools that propose a change to an existing group or block. None changes anything: each checks the request
// against the rules as they are now and answers with the change to show on a card, which only the user's approval
// carries out.

/// The result text and, when the result reports it, the change to stage.
struct MutationOutcome
{
    QString result;
    std::optional<PendingAgentMutation> staged;
};

/// A group's new name, applications, hosts, keywords or adult-sites list: given whole (apps_json, websites_csv,
/// keywords_csv) or as additions and removals, never both.
MutationOutcome updateGroup(const QString& arguments, AppUsageTracker& tracker);
/// The deletion of a group that no running one-time block and no recurring rule uses.
MutationOutcome deleteGroup(const QString& arguments, const AppUsageTracker& tracker);
/// A running one-time block's new length, or a recurring rule's new group, condition, breaks or strictness (which
/// can be turned on, never off).
MutationOutcome editBlock(const QString& arguments, const AppUsageTracker& tracker, SuggestionSource source);

/// Their rows of the tool table.
AgentTool updateGroupTool();
AgentTool deleteGroupTool();
AgentTool editBlockTool();

} // namespace vesper::agent::tools
