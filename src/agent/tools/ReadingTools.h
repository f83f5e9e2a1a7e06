#pragma once

#include "agent/ToolDispatch.h"

#include "tracking/CachedTimelineBlock.h"
#include "tracking/UsageReports.h"

#include <QJsonObject>
#include <QString>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

// The tools that only read: usage over a window, one day's condensed timeline, the groups and the blocks. None
// changes or stages anything. A store that cannot be read is reported as a failure, never as no usage.

/// Rows under this many minutes are left out of the usage lists.
inline constexpr qint64 kUsageRowMinimumMinutes = 5;

QString getUsageStats(const QString& arguments, AppUsageTracker& tracker);
QString getUsageTimeline(const QString& arguments, AppUsageTracker& tracker);
QString listCurrentGroups(const AppUsageTracker& tracker);
QString listCurrentBlocks(const AppUsageTracker& tracker);

QJsonObject usageStatsJSON(const UsageStatsReport& report, qint64 rowLimit, qint64 minimumMinutes);
QJsonObject timelineBlockJSON(const CachedTimelineBlock& block, const AppUsageTracker& tracker);

/// Their rows of the tool table.
AgentTool getUsageStatsTool();
AgentTool getUsageTimelineTool();
AgentTool listCurrentGroupsTool();
AgentTool listCurrentBlocksTool();

} // namespace vesper::agent::tools
