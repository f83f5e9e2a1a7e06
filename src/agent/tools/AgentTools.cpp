/*
 * Collects the tool rows that the other tool sources build into one shared table, the single place
 * where a tool joins the set.
 */
#include "agent/tools/AgentTools.h"

#include "agent/tools/BlockTools.h"
#include "agent/tools/ChangeTools.h"
#include "agent/tools/GroupSuggestionTools.h"
#include "agent/tools/InstalledApps.h"
#include "agent/tools/ReadingTools.h"

namespace vesper::agent::tools {

const ToolTable& agentToolTable()
{
    // Built once, on the first call; every caller gets a reference to this same table.
    static const ToolTable table{
        suggestGroupTool(),        suggestGroupWithBlockTool(), suggestOneTimeBlockTool(), suggestRecurringBlockTool(),
        extendActiveBlockTool(),   updateGroupTool(),           deleteGroupTool(),         editBlockTool(),
        searchInstalledAppsTool(), getUsageStatsTool(),         getUsageTimelineTool(),    listCurrentGroupsTool(),
        listCurrentBlocksTool(),
    };
    return table;
}

} // namespace vesper::agent::tools
