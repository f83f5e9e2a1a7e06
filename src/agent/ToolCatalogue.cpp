#include "agent/ToolCatalogue.h"

#include <QStringList>

#include <utility>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

using Parameters = QList<std::pair<QString, OpenAISchemaNode>>;

OpenAISchemaNode parameter(const QString& type, const QString& description, QStringList allowed = {})
{
    OpenAISchemaNode node{.type = type, .description = description};
    if (!allowed.isEmpty())
        node.enumValues = std::move(allowed);
    return node;
}

/// A definition whose parameter object is of type "object"; a tool without parameters has no `properties`, one
/// without required names no `required`.
OpenAIToolDefinition tool(const QString& name, const QString& description, const Parameters& parameters,
                          const QStringList& required)
{
    OpenAISchemaNode object{.type = u"object"_s};
    if (!parameters.isEmpty()) {
        QMap<QString, OpenAISchemaNode> properties;
        for (const auto& [key, node] : parameters)
            properties.insert(key, node);
        object.properties = std::move(properties);
    }
    if (!required.isEmpty())
        object.required = required;
    return {.function = {.name = name, .description = description, .parameters = std::move(object)}};
}

} // namespace

const OpenAISchemaNode& recommendationCategoryParameter()
{
    static const OpenAISchemaNode node = parameter(
        u"string"_s,
        u"Required for daily recommendations. Classify the recommendation so rejected ideas can be summarized "
        u"without semantic guessing."_s,
        {u"bedtime"_s, u"morning_focus"_s, u"usage_limit"_s, u"strict_upgrade"_s, u"restore_deleted_rule"_s,
         u"other"_s});
    return node;
}

const OpenAIToolDefinition& chatSuggestGroupWithBlockTool()
{
    static const OpenAIToolDefinition definition = tool(
        u"suggest_group_with_block"_s,
        u"Stage one atomic suggestion containing a new app group and its requested one-time or "
        u"recurring block. Use when no existing group covers the target. One approval creates both; "
        u"failure creates neither."_s,
        {
            {u"group_name"_s, parameter(u"string"_s, u"Name for the proposed group."_s)},
            {u"apps_json"_s, parameter(u"string"_s, u"JSON array of apps, using app_name and/or bundle_identifier."_s)},
            {u"websites_csv"_s, parameter(u"string"_s, u"Comma/newline-separated website hosts."_s)},
            {u"keywords_csv"_s,
             parameter(u"string"_s, u"Keywords only when the user explicitly requested keyword blocking."_s)},
            {u"blocks_adult_sites"_s, parameter(u"boolean"_s, u"Whether to include the built-in adult-sites list."_s)},
            {u"block_mode"_s,
             parameter(u"string"_s, u"Block type."_s, {u"one_time"_s, u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
            {u"duration_minutes"_s,
             parameter(u"integer"_s, u"For one_time mode, duration from 1 through 1440. Defaults to 60."_s)},
            {u"start_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"end_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"minutes_per_day"_s, parameter(u"integer"_s, u"Required for usage_limit mode; 5-1440."_s)},
            {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether the proposed block is strict. Defaults false."_s)},
            {u"recommendation_message"_s,
             parameter(u"string"_s,
                       u"User-facing explanation of why this bundle may help, at most 240 characters. Required for "
                       u"daily recommendations; do not mention internal refs."_s)},
            {u"recommendation_category"_s, recommendationCategoryParameter()},
        },
        {u"group_name"_s, u"block_mode"_s});
    return definition;
}

const OpenAIToolDefinition& dailySuggestGroupWithBlockTool()
{
    static const OpenAIToolDefinition definition = tool(
        u"suggest_group_with_block"_s,
        u"Stage one atomic daily recommendation containing a new app group and a recurring block. "
        u"One approval creates both; failure creates neither. One-time blocks are unavailable."_s,
        {
            {u"group_name"_s, parameter(u"string"_s, u"Name for the proposed group."_s)},
            {u"apps_json"_s, parameter(u"string"_s, u"JSON array of apps, using app_name and/or bundle_identifier."_s)},
            {u"websites_csv"_s, parameter(u"string"_s, u"Comma/newline-separated website hosts."_s)},
            {u"keywords_csv"_s, parameter(u"string"_s, u"Do not use for daily recommendations."_s)},
            {u"blocks_adult_sites"_s, parameter(u"boolean"_s, u"Whether to include the built-in adult-sites list."_s)},
            {u"block_mode"_s,
             parameter(u"string"_s, u"Recurring block type."_s, {u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
            {u"start_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"end_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"minutes_per_day"_s, parameter(u"integer"_s, u"Required for usage_limit mode; 5-1440."_s)},
            {u"strict_mode"_s,
             parameter(u"boolean"_s, u"Whether the proposed recurring block is strict. Defaults false."_s)},
            {u"recommendation_message"_s,
             parameter(u"string"_s,
                       u"User-facing explanation of why this bundle may help, at most 240 characters. Required; do "
                       u"not mention internal refs."_s)},
            {u"recommendation_category"_s, recommendationCategoryParameter()},
        },
        {u"group_name"_s, u"block_mode"_s});
    return definition;
}

const QList<OpenAIToolDefinition>& chatTools()
{
    static const QList<OpenAIToolDefinition> tools{
        tool(u"suggest_group"_s,
             u"Stage a new app/website/keyword group for user approval. Requires group_name and at least "
             u"one target source; blocks_adult_sites=true can be the group's only target."_s,
             {
                 {u"group_name"_s, parameter(u"string"_s, u"Name for the group."_s)},
                 {u"apps_json"_s,
                  parameter(u"string"_s, u"JSON array of apps. Examples: "
                                         u"[{\"app_name\":\"Discord\"},{\"bundle_identifier\":\"com.apple.Safari\"}] "
                                         u"or [\"Discord\",\"Safari\"]."_s)},
                 {u"websites_csv"_s,
                  parameter(u"string"_s, u"Comma/newline-separated website hosts (e.g. youtube.com, reddit.com)."_s)},
                 {u"keywords_csv"_s,
                  parameter(u"string"_s,
                            u"Comma/newline-separated URL keywords. Use only when the user explicitly requests "
                            u"keyword-based blocking; 1-2 max and tightly scoped."_s)},
                 {u"blocks_adult_sites"_s,
                  parameter(
                      u"boolean"_s,
                      u"Whether this group should include Vesperan's built-in adult-sites list. Defaults to false."_s)},
             },
             {u"group_name"_s}),
        chatSuggestGroupWithBlockTool(),
        tool(
            u"suggest_one_time_block"_s,
            u"Stage a one-time block that starts now for user review. The target group must already "
            u"exist. Provide duration_minutes and strict_mode when possible."_s,
            {
                {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                {u"group_name"_s,
                 parameter(u"string"_s, u"Name of the target group (fallback if group_ref is unknown)."_s)},
                {u"duration_minutes"_s,
                 parameter(u"integer"_s, u"Block duration in minutes (1-1440). Defaults to 60."_s)},
                {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether to use strict mode. Defaults to false."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with the suggestion. Required for daily recommendations; at "
                           u"most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {}),
        tool(
            u"suggest_recurring_block"_s,
            u"Stage a recurring block for user review. The target group must already exist. Use "
            u"mode=\"scheduled\" with start_time/end_time for a daily time window, mode=\"usage_limit\" "
            u"with minutes_per_day for a daily limit, or mode=\"always\" for an always-blocked recurring "
            u"rule. If mode is omitted, scheduled is assumed."_s,
            {
                {u"mode"_s,
                 parameter(u"string"_s,
                           u"Recurring block type: scheduled, usage_limit, or always. Defaults to scheduled."_s,
                           {u"scheduled"_s, u"usage_limit"_s, u"always"_s})},
                {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                {u"group_name"_s,
                 parameter(u"string"_s, u"Name of the target group (fallback if group_ref is unknown)."_s)},
                {u"start_time"_s,
                 parameter(u"string"_s,
                           u"Required when mode=scheduled. Start time in HH:mm or h:mm a format (local time)."_s)},
                {u"end_time"_s,
                 parameter(u"string"_s,
                           u"Required when mode=scheduled. End time in HH:mm or h:mm a format (local time)."_s)},
                {u"minutes_per_day"_s,
                 parameter(u"integer"_s, u"Required when mode=usage_limit. Daily usage limit in minutes (5-1440)."_s)},
                {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether to use strict mode. Defaults to false."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with the suggestion. Required for daily recommendations; at "
                           u"most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {}),
        tool(u"extend_active_block"_s,
             u"Extend an active one-time block by add_minutes. Use when the user asks to add time. "
             u"Strict blocks may be extended, not reduced."_s,
             {
                 {u"block_ref"_s, parameter(u"string"_s, u"Handle from list_current_blocks."_s)},
                 {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                 {u"group_name"_s, parameter(u"string"_s, u"Group name if refs are unknown."_s)},
                 {u"add_minutes"_s, parameter(u"integer"_s, u"Minutes to add (1-1440). Defaults to 30."_s)},
             },
             {}),
        tool(u"update_group"_s,
             u"Stage an existing group edit for user approval. Rename it, patch apps/sites/keywords, "
             u"and/or enable or disable its built-in adult-sites list. Omitted fields stay unchanged."_s,
             {
                 {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                 {u"new_name"_s, parameter(u"string"_s, u"Optional new name."_s)},
                 {u"add_apps_json"_s,
                  parameter(u"string"_s,
                            u"JSON array of apps to add. Each item should include bundle_identifier; app_name is "
                            u"optional."_s)},
                 {u"remove_apps_json"_s,
                  parameter(u"string"_s,
                            u"JSON array of apps to remove. bundle_identifier preferred; app_name also accepted."_s)},
                 {u"add_websites_csv"_s, parameter(u"string"_s, u"Hosts to add (CSV/newline)."_s)},
                 {u"remove_websites_csv"_s, parameter(u"string"_s, u"Hosts to remove (CSV/newline)."_s)},
                 {u"add_keywords_csv"_s,
                  parameter(u"string"_s,
                            u"Keywords to add (CSV/newline). Use only when the user explicitly requests keyword-based "
                            u"blocking."_s)},
                 {u"remove_keywords_csv"_s, parameter(u"string"_s, u"Keywords to remove (CSV/newline)."_s)},
                 {u"blocks_adult_sites"_s,
                  parameter(u"boolean"_s,
                            u"Set true to enable or false to disable Vesperan's built-in adult-sites list for this "
                            u"group. Disabling remains blocked while the group has an active strict commitment."_s)},
             },
             {u"group_ref"_s}),
        tool(u"delete_group"_s,
             u"Delete an existing group. Refuses if the group still has any active one-time or recurring "
             u"blocks."_s,
             {
                 {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
             },
             {u"group_ref"_s}),
        tool(
            u"edit_block"_s,
            u"Stage an existing block edit for user approval. Strict blocks cannot be edited. One-time: "
            u"pass duration_minutes. Recurring: optionally change its target with new_group_ref; set "
            u"mode=always, scheduled, or usage_limit; change break settings; and/or set "
            u"strict_mode=true. Strict mode can be enabled but not disabled. For a strict-upgrade "
            u"recommendation, pass only block_ref, strict_mode=true, "
            u"recommendation_category=strict_upgrade, and recommendation_message; omit condition, "
            u"group, duration, and break fields so the existing rule is otherwise preserved."_s,
            {
                {u"block_ref"_s, parameter(u"string"_s, u"Handle from list_current_blocks."_s)},
                {u"new_group_ref"_s,
                 parameter(u"string"_s,
                           u"Recurring only: handle from list_current_groups for the new target group."_s)},
                {u"duration_minutes"_s,
                 parameter(u"integer"_s, u"One-time: new total duration in minutes from now (1-1440)."_s)},
                {u"mode"_s,
                 parameter(u"string"_s,
                           u"Recurring only: change the condition type. Use always, scheduled, or usage_limit. Omit to "
                           u"preserve the current type unless schedule/limit fields are supplied."_s,
                           {u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
                {u"start_time"_s, parameter(u"string"_s, u"Scheduled recurring: HH:mm start (local time)."_s)},
                {u"end_time"_s, parameter(u"string"_s, u"Scheduled recurring: HH:mm end (local time)."_s)},
                {u"minutes_per_day"_s, parameter(u"integer"_s, u"Usage-limit recurring: daily minute budget."_s)},
                {u"strict_mode"_s,
                 parameter(u"boolean"_s,
                           u"Recurring only: true upgrades the existing rule to strict mode. This may be used without "
                           u"changing its condition and cannot be undone by the agent."_s)},
                {u"break_duration_minutes"_s,
                 parameter(u"integer"_s, u"Recurring only: duration of each allowed break, 0-720 minutes."_s)},
                {u"break_limit_count"_s,
                 parameter(u"integer"_s,
                           u"Recurring only: number of allowed breaks, 0-10. Set 0 to disable breaks."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with a daily edit recommendation. Required for daily "
                           u"recommendations; at most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {u"block_ref"_s}),
        tool(u"search_installed_apps"_s,
             u"Search installed Linux apps for blocking targets. An empty query returns the largest "
             u"installed apps by disk size."_s,
             {
                 {u"query"_s, parameter(u"string"_s, u"Search query. Empty → largest installed apps by disk size."_s)},
                 {u"limit"_s, parameter(u"integer"_s, u"Max matches. Defaults to 100, range 1–150."_s)},
             },
             {}),
        tool(u"get_usage_stats"_s,
             u"Fetch usage stats in minutes for a single window. Pick one: today, past_week, past_month, "
             u"or custom. Custom requires start+end. Rows under 5 minutes are hidden."_s,
             {
                 {u"window"_s,
                  parameter(u"string"_s, u"Which window to fetch. One of: today, past_week, past_month, custom."_s,
                            {u"today"_s, u"past_week"_s, u"past_month"_s, u"custom"_s})},
                 {u"limit"_s, parameter(u"integer"_s, u"Top N apps/sites. Defaults to 20, range 1-30."_s)},
                 {u"start"_s, parameter(u"string"_s,
                                        u"Custom-range start. ISO-8601 or YYYY-MM-DD. Required when window=custom."_s)},
                 {u"end"_s,
                  parameter(u"string"_s, u"Custom-range end. ISO-8601 or YYYY-MM-DD. Required when window=custom."_s)},
             },
             {u"window"_s}),
        tool(u"get_usage_timeline"_s,
             u"Fetch the stored condensed timeline summary for one local date. This returns simplified "
             u"device-usage blocks with block times plus the most-used and second-most-used app/website "
             u"minutes in each block. It is a summary only and does not include every raw usage entry."_s,
             {
                 {u"date"_s,
                  parameter(u"string"_s, u"Local date to inspect, YYYY-MM-DD. Defaults to today when omitted."_s)},
             },
             {}),
        tool(u"list_current_groups"_s,
             u"List existing app/website groups. Returns group_ref, name, apps, websites, keywords, "
             u"blocks_adult_sites, and created_at. Empty target arrays are omitted."_s,
             {}, {}),
        tool(u"list_current_blocks"_s,
             u"List existing one-time and recurring blocks. Returns block_ref, group_ref, and "
             u"schedule/condition info."_s,
             {}, {})};
    return tools;
}

const QSet<QString>& dailyExcludedToolNames()
{
    static const QSet<QString> names{u"extend_active_block"_s, u"suggest_group"_s, u"suggest_one_time_block"_s};
    return names;
}

QList<OpenAIToolDefinition> dailyRecommendationTools()
{
    QList<OpenAIToolDefinition> tools;
    for (const OpenAIToolDefinition& definition : chatTools()) {
        if (dailyExcludedToolNames().contains(definition.function.name))
            continue;
        tools.append(definition.function.name == u"suggest_group_with_block"_s ? dailySuggestGroupWithBlockTool()
                                                                               : definition);
    }
    return tools;
}

} // namespace vesper::agent
