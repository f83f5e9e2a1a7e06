/*
 * Builds the definition the model reads for a tool, and wraps an outcome already at hand as a
 * coroutine. The nodes made by parameter() are gathered by toolDefinition() under their keys,
 * while answered() serves handlers that have nothing to wait for.
 */
#include "agent/tools/ToolRow.h"

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

OpenAISchemaNode parameter(const QString& type, const QString& description, QStringList allowed)
{
    OpenAISchemaNode node{.type = type, .description = description};
    if (!allowed.isEmpty())
        node.enumValues = std::move(allowed);
    return node;
}

OpenAIToolDefinition toolDefinition(const QString& name, const QString& description, const ToolParameters& parameters,
                                    const QStringList& required)
{
    OpenAISchemaNode object{.type = u"object"_s};
    if (!parameters.isEmpty()) {
        // The map sorts by key, so the list's order is not kept, and a key given twice keeps its
        // last node.
        QMap<QString, OpenAISchemaNode> properties;
        for (const auto& [key, node] : parameters)
            properties.insert(key, node);
        object.properties = std::move(properties);
    }
    if (!required.isEmpty())
        object.required = required;
    return {.function = {.name = name, .description = description, .parameters = std::move(object)}};
}

QCoro::Task<ToolOutcome> answered(ToolOutcome outcome)
{
    co_return outcome;
}

} // namespace vesper::agent::tools
