/*
 * Pins the tool definitions offered to the model: names, order, parameters, required lists,
 * allowed values and descriptions. The chat list is the base, and the daily list is checked as a
 * derivation of it, with some tools left out and the combined group-and-block tool swapped for its
 * daily form. Expected values are written out in full, so a change to the catalogue has to be
 * repeated here. The helpers look tools up by name and flatten them to name lists that can be
 * compared whole.
 */
#include "agent/ToolCatalogue.h"

#include <gtest/gtest.h>

namespace vesper::agent {
namespace {

QStringList namesOf(const QList<OpenAIToolDefinition>& tools)
{
    QStringList names;
    for (const auto& tool : tools)
        names.append(tool.function.name);
    return names;
}

// Returns a reference into the given list, so the list must outlive the result. A missing name
// throws, which ends the test as failed instead of letting later checks run on a made-up
// definition.
const OpenAIToolDefinition& named(const QList<OpenAIToolDefinition>& tools, const QString& name)
{
    for (const auto& tool : tools) {
        if (tool.function.name == name)
            return tool;
    }
    throw std::runtime_error("no tool " + name.toStdString());
}

// The properties sit in a QMap, whose keys come out sorted, so expected lists must be alphabetical
// whatever the order of declaration. A tool without properties gives an empty list.
QStringList parameterNames(const OpenAIToolDefinition& tool)
{
    return tool.function.parameters.properties ? tool.function.parameters.properties->keys() : QStringList();
}

// Held once because the category parameter is compared as a whole node, description included, in
// each tool that carries it.
const QString kCategoryDescription = "Required for daily recommendations. Classify the recommendation so rejected "
                                     "ideas can be summarized without semantic guessing.";

TEST(ToolCatalogue, TheChatListHoldsEveryFunctionInOrderWithItsParameters)
{
    const QList<OpenAIToolDefinition>& tools = chatTools();
    // Lists compare by position, so moving a tool fails here even when the set of names is
    // unchanged.
    EXPECT_EQ(namesOf(tools), (QStringList{"suggest_group", "suggest_group_with_block", "suggest_one_time_block",
                                           "suggest_recurring_block", "extend_active_block", "update_group",
                                           "delete_group", "edit_block", "search_installed_apps", "get_usage_stats",
                                           "get_usage_timeline", "list_current_groups", "list_current_blocks"}));
    // Ties the second entry to the stand-alone accessor, which the daily list test relies on to
    // recognise the tool it must swap.
    EXPECT_EQ(tools[1], chatSuggestGroupWithBlockTool());

    // Parameter names are in alphabetical order to match parameterNames; the two list tools at the
    // end take none.
    const struct
    {
        const char* tool;
        QStringList parameters;
    } expected[] = {
        {"suggest_group", {"apps_json", "blocks_adult_sites", "group_name", "keywords_csv", "websites_csv"}},
        {"suggest_group_with_block",
         {"apps_json", "block_mode", "blocks_adult_sites", "duration_minutes", "end_time", "group_name", "keywords_csv",
          "minutes_per_day", "recommendation_category", "recommendation_message", "start_time", "strict_mode",
          "websites_csv"}},
        {"suggest_one_time_block",
         {"duration_minutes", "group_name", "group_ref", "recommendation_category", "recommendation_message",
          "strict_mode"}},
        {"suggest_recurring_block",
         {"end_time", "group_name", "group_ref", "minutes_per_day", "mode", "recommendation_category",
          "recommendation_message", "start_time", "strict_mode"}},
        {"extend_active_block", {"add_minutes", "block_ref", "group_name", "group_ref"}},
        {"update_group",
         {"add_apps_json", "add_keywords_csv", "add_websites_csv", "blocks_adult_sites", "group_ref", "new_name",
          "remove_apps_json", "remove_keywords_csv", "remove_websites_csv"}},
        {"delete_group", {"group_ref"}},
        {"edit_block",
         {"block_ref", "break_duration_minutes", "break_limit_count", "duration_minutes", "end_time", "minutes_per_day",
          "mode", "new_group_ref", "recommendation_category", "recommendation_message", "start_time", "strict_mode"}},
        {"search_installed_apps", {"limit", "query"}},
        {"get_usage_stats", {"end", "limit", "start", "window"}},
        {"get_usage_timeline", {"date"}},
        {"list_current_groups", {}},
        {"list_current_blocks", {}},
    };
    for (const auto& row : expected) {
        const OpenAIToolDefinition tool = named(tools, row.tool);
        EXPECT_EQ(tool.type, "function") << row.tool;
        EXPECT_EQ(tool.function.parameters.type, "object") << row.tool;
        EXPECT_EQ(tool.function.parameters.description, std::nullopt) << row.tool;
        EXPECT_EQ(parameterNames(tool), row.parameters) << row.tool;
        // Absent properties become an empty map, so the loop simply does not run for the tools
        // without parameters.
        for (const auto& node : tool.function.parameters.properties.value_or(QMap<QString, OpenAISchemaNode>())) {
            // Parameters are scalars throughout. Lists travel as text instead, as comma-separated
            // values or as JSON inside a string, which is why the argument reader refuses a real
            // array for apps_json.
            EXPECT_TRUE(node.type == "string" || node.type == "integer" || node.type == "boolean") << row.tool;
            EXPECT_TRUE(node.description && !node.description->isEmpty()) << row.tool;
            // No nested objects: a parameter has neither properties nor a required list of its
            // own.
            EXPECT_FALSE(node.properties || node.required) << row.tool;
        }
    }
    // The list tools send only the type of their parameter object.
    EXPECT_EQ(toJson(named(tools, "list_current_groups").function.parameters), (QJsonObject{{"type", "object"}}));
    // Equality with an object of one key also shows that absent members are left out of the JSON
    // rather than written as null or as empty lists.
    EXPECT_EQ(toJson(named(tools, "list_current_blocks").function.parameters), (QJsonObject{{"type", "object"}}));
}

TEST(ToolCatalogue, EachToolRequiresExactlyTheParametersListedForIt)
{
    QMap<QString, QStringList> required;
    for (const auto& tool : chatTools()) {
        // Tools with no required list are skipped, so the map shows which tools have one at all. A
        // tool with a present but empty list would add an entry and fail the comparison.
        if (tool.function.parameters.required)
            required.insert(tool.function.name, *tool.function.parameters.required);
    }
    // Seven of the thirteen chat tools are missing on purpose. suggest_one_time_block, for
    // example, takes either group_ref or group_name, and its schema marks neither as required.
    EXPECT_EQ(required, (QMap<QString, QStringList>{{"suggest_group", {"group_name"}},
                                                    {"suggest_group_with_block", {"group_name", "block_mode"}},
                                                    {"update_group", {"group_ref"}},
                                                    {"delete_group", {"group_ref"}},
                                                    {"edit_block", {"block_ref"}},
                                                    {"get_usage_stats", {"window"}}}));
    // The daily form is not in the chat list, so the loop above never reaches it.
    EXPECT_EQ(dailySuggestGroupWithBlockTool().function.parameters.required, (QStringList{"group_name", "block_mode"}));
}

TEST(ToolCatalogue, AllowedValuesAndTheSharedCategoryParameter)
{
    // For a parameter that does not exist, QMap::value gives a default node, so a renamed
    // parameter shows up as a failed comparison of allowed values.
    const auto enumOf = [](const OpenAIToolDefinition& tool, const QString& parameter) {
        return tool.function.parameters.properties->value(parameter).enumValues;
    };
    const QList<OpenAIToolDefinition>& tools = chatTools();
    EXPECT_EQ(enumOf(chatSuggestGroupWithBlockTool(), "block_mode"),
              (QStringList{"one_time", "always", "scheduled", "usage_limit"}));
    // The daily form drops "one_time", and with it the duration_minutes parameter that only such a
    // block would use, as the next check confirms.
    EXPECT_EQ(enumOf(dailySuggestGroupWithBlockTool(), "block_mode"),
              (QStringList{"always", "scheduled", "usage_limit"}));
    EXPECT_FALSE(dailySuggestGroupWithBlockTool().function.parameters.properties->contains("duration_minutes"));
    EXPECT_EQ(enumOf(named(tools, "suggest_recurring_block"), "mode"),
              (QStringList{"scheduled", "usage_limit", "always"}));
    // The same three modes as for suggest_recurring_block but in another order; the comparison is
    // by position, so each order is pinned separately.
    EXPECT_EQ(enumOf(named(tools, "edit_block"), "mode"), (QStringList{"always", "scheduled", "usage_limit"}));
    EXPECT_EQ(enumOf(named(tools, "get_usage_stats"), "window"),
              (QStringList{"today", "past_week", "past_month", "custom"}));

    // These snake_case values are what the model sends. They differ from the camelCase raw texts
    // of the kinds in code, so the two spellings can't be exchanged without a conversion.
    const OpenAISchemaNode category{.type = "string",
                                    .description = kCategoryDescription,
                                    .enumValues = QStringList{"bedtime", "morning_focus", "usage_limit",
                                                              "strict_upgrade", "restore_deleted_rule", "other"}};
    EXPECT_EQ(recommendationCategoryParameter(), category);
    int categories = 0;
    // The daily bundle is added by hand because the chat list holds only the chat form.
    for (const auto& tool : tools + QList{dailySuggestGroupWithBlockTool()}) {
        // Both conditions are needed: the list tools have no properties to look into, and other
        // tools have properties but no category.
        if (const auto& properties = tool.function.parameters.properties;
            properties && properties->contains("recommendation_category")) {
            EXPECT_EQ(properties->value("recommendation_category"), category) << tool.function.name.toStdString();
            ++categories;
        }
    }
    // Four chat tools carry the category (suggest_group_with_block, suggest_one_time_block,
    // suggest_recurring_block and edit_block) and the daily bundle makes five. Without the count,
    // the loop would pass even if the parameter vanished everywhere.
    EXPECT_EQ(categories, 5);
}

TEST(ToolCatalogue, DescriptionsAreWrittenForTheModelWordForWord)
{
    const QList<OpenAIToolDefinition>& tools = chatTools();
    const auto description = [&](const QString& tool) { return named(tools, tool).function.description; };
    // The name must be a parameter that the tool has and that carries a description, since both
    // optionals are dereferenced unchecked.
    const auto parameter = [&](const QString& tool, const QString& name) {
        return *named(tools, tool).function.parameters.properties->value(name).description;
    };
    // Raw literals spare the escapes around the quoted modes. The pieces join without a separator,
    // so the space at the end of each piece is part of the text.
    EXPECT_EQ(description("suggest_recurring_block"),
              R"(Stage a recurring block for user review. The target group must already exist. Use mode="scheduled" )"
              R"(with start_time/end_time for a daily time window, mode="usage_limit" with minutes_per_day for a )"
              R"(daily limit, or mode="always" for an always-blocked recurring rule. If mode is omitted, scheduled is )"
              R"(assumed.)");
    EXPECT_EQ(description("edit_block"),
              "Stage an existing block edit for user approval. Strict blocks cannot be edited. One-time: pass "
              "duration_minutes. Recurring: optionally change its target with new_group_ref; set mode=always, "
              "scheduled, or usage_limit; change break settings; and/or set strict_mode=true. Strict mode can be "
              "enabled but not disabled. For a strict-upgrade recommendation, pass only block_ref, strict_mode=true, "
              "recommendation_category=strict_upgrade, and recommendation_message; omit condition, group, duration, "
              "and break fields so the existing rule is otherwise preserved.");
    // The two example forms are those that readAppObjects and readAppNames accept, so a change to
    // either reader has to be matched in this text.
    EXPECT_EQ(parameter("suggest_group", "apps_json"),
              R"(JSON array of apps. Examples: [{"app_name":"Discord"},{"bundle_identifier":"com.apple.Safari"}] or )"
              R"(["Discord","Safari"].)");
    EXPECT_EQ(parameter("suggest_group", "websites_csv"),
              "Comma/newline-separated website hosts (e.g. youtube.com, reddit.com).");
    // The arrow is not ASCII; QString reads the literal as UTF-8, so the source file must stay in
    // that encoding.
    EXPECT_EQ(parameter("search_installed_apps", "query"),
              "Search query. Empty → largest installed apps by disk size.");
    EXPECT_EQ(parameter("search_installed_apps", "limit"), "Max matches. Defaults to 100, range 1–150.");
    EXPECT_EQ(parameter("update_group", "blocks_adult_sites"),
              "Set true to enable or false to disable Vesperan's built-in adult-sites list for this group. Disabling "
              "remains blocked while the group has an active strict commitment.");
    EXPECT_EQ(dailySuggestGroupWithBlockTool().function.description,
              "Stage one atomic daily recommendation containing a new app group and a recurring block. One approval "
              "creates both; failure creates neither. One-time blocks are unavailable.");
    // The parameter stays in the daily schema, and the description alone tells the model to leave
    // it empty.
    EXPECT_EQ(*dailySuggestGroupWithBlockTool().function.parameters.properties->value("keywords_csv").description,
              "Do not use for daily recommendations.");
}

// Checks the daily list twice: against literal names, which pins the result, and against a list
// rebuilt from the chat tools, which pins the rule behind it.
TEST(ToolCatalogue, TheDailyListIsTheChatListLessTheExcludedToolsWithItsOwnBundle)
{
    const QList<OpenAIToolDefinition> daily = dailyRecommendationTools();
    EXPECT_EQ(namesOf(daily), (QStringList{"suggest_group_with_block", "suggest_recurring_block", "update_group",
                                           "delete_group", "edit_block", "search_installed_apps", "get_usage_stats",
                                           "get_usage_timeline", "list_current_groups", "list_current_blocks"}));
    // The chat's tools in their order, each the same but for the bundle, which the daily run has in its own form.
    QList<OpenAIToolDefinition> kept;
    for (const OpenAIToolDefinition& tool : chatTools()) {
        // Thirteen chat tools less the three excluded leave ten. The bundle is recognised by
        // comparing whole definitions and replaced in place, so it keeps its position ahead of
        // suggest_recurring_block.
        if (!dailyExcludedToolNames().contains(tool.function.name))
            kept.append(tool == chatSuggestGroupWithBlockTool() ? dailySuggestGroupWithBlockTool() : tool);
    }
    // Compares complete definitions, so a kept tool whose wording or parameters drifted from the
    // chat form fails even though its name matches.
    EXPECT_EQ(daily, kept);
    // A second call must give an equal list.
    EXPECT_EQ(dailyRecommendationTools(), daily);
    EXPECT_EQ(dailyExcludedToolNames(),
              (QSet<QString>{"extend_active_block", "suggest_group", "suggest_one_time_block"}));
}

} // namespace
} // namespace vesper::agent
