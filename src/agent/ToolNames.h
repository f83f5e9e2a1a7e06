#pragma once

#include <QString>

/// The names the model calls the agent's tools by, one constant per tool: the tool table, the catalogue, the
/// dispatcher's and the daily run's precedence rules and the conversation name a tool only through these.
namespace vesper::agent::toolnames {

inline const QString kSuggestGroup = QStringLiteral("suggest_group");
inline const QString kSuggestGroupWithBlock = QStringLiteral("suggest_group_with_block");
inline const QString kSuggestOneTimeBlock = QStringLiteral("suggest_one_time_block");
inline const QString kSuggestRecurringBlock = QStringLiteral("suggest_recurring_block");
inline const QString kExtendActiveBlock = QStringLiteral("extend_active_block");
inline const QString kUpdateGroup = QStringLiteral("update_group");
inline const QString kDeleteGroup = QStringLiteral("delete_group");
inline const QString kEditBlock = QStringLiteral("edit_block");
inline const QString kSearchInstalledApps = QStringLiteral("search_installed_apps");
inline const QString kGetUsageStats = QStringLiteral("get_usage_stats");
inline const QString kGetUsageTimeline = QStringLiteral("get_usage_timeline");
inline const QString kListCurrentGroups = QStringLiteral("list_current_groups");
inline const QString kListCurrentBlocks = QStringLiteral("list_current_blocks");

} // namespace vesper::agent::toolnames
