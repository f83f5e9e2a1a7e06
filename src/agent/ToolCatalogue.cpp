/*
 * Builds the lists of tool definitions that are sent to the model. The chat list copies each row's
 * definition out of the tool table once, and the daily list is filtered from that copy on each
 * call, so a new table row reaches both unless its name is excluded. The dispatcher turns away
 * names that are not in the list it is given, so such a list also limits which handlers a reply
 * can reach.
 */
#include "agent/ToolCatalogue.h"

#include "agent/ToolNames.h"
#include "agent/tools/AgentTools.h"
#include "agent/tools/GroupSuggestionTools.h"
#include "agent/tools/ToolRow.h"

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

using tools::parameter;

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
    return tools::chatSuggestGroupWithBlockDefinition();
}

const OpenAIToolDefinition& dailySuggestGroupWithBlockTool()
{
    return tools::dailySuggestGroupWithBlockDefinition();
}

const QList<OpenAIToolDefinition>& chatTools()
{
    static const QList<OpenAIToolDefinition> definitions = [] {
        QList<OpenAIToolDefinition> list;
        for (const AgentTool& tool : tools::agentToolTable())
            list.append(tool.definition);
        return list;
    }();
    return definitions;
}

const QSet<QString>& dailyExcludedToolNames()
{
    // The daily prompt rules out one-time blocks as well; a name dropped from this set would put
    // its tool back into the daily list.
    static const QSet<QString> names{toolnames::kExtendActiveBlock, toolnames::kSuggestGroup,
                                     toolnames::kSuggestOneTimeBlock};
    return names;
}

QList<OpenAIToolDefinition> dailyRecommendationTools()
{
    QList<OpenAIToolDefinition> tools;
    for (const OpenAIToolDefinition& definition : chatTools()) {
        if (dailyExcludedToolNames().contains(definition.function.name))
            continue;
        const OpenAIToolDefinition& daily = dailySuggestGroupWithBlockTool();
        // The daily form is matched by name and takes the chat form's position, so the two never
        // stand side by side in the list.
        tools.append(definition.function.name == daily.function.name ? daily : definition);
    }
    return tools;
}

} // namespace vesper::agent
