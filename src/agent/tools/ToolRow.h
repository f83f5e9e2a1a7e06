#pragma once

#include "agent/ToolDispatch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace vesper::agent::tools {

// What each tool's file builds its row of the table with: the definition the model reads, and the handler.

using ToolParameters = QList<std::pair<QString, OpenAISchemaNode>>;

/// A parameter of the type; `allowed` becomes its `enum` when not empty.
OpenAISchemaNode parameter(const QString& type, const QString& description, QStringList allowed = {});
/// A definition whose parameter object is of type "object"; a tool without parameters has no `properties`, one
/// without required names no `required`.
OpenAIToolDefinition toolDefinition(const QString& name, const QString& description, const ToolParameters& parameters,
                                    const QStringList& required);

/// A task already done with the outcome.
QCoro::Task<ToolOutcome> answered(ToolOutcome outcome);

inline ToolOutcome outcomeOf(QString result)
{
    return {std::move(result), std::nullopt};
}

inline ToolOutcome outcomeOf(ToolOutcome outcome)
{
    return outcome;
}

/// A tool's own outcome, a result text and the proposal it staged (set only when the text reports it).
template <typename Outcome>
requires requires(Outcome outcome)
{
    outcome.result;
    outcome.staged;
}
ToolOutcome outcomeOf(Outcome outcome)
{
    if (!outcome.staged)
        return outcomeOf(std::move(outcome.result));
    return stagingOutcome(std::move(outcome.result), StagedProposal(std::move(*outcome.staged)));
}

/// The handler of a tool that answers without waiting: `answer(arguments, context)` gives the result text or the
/// outcome.
template <typename Answer> ToolHandler answeringAtOnce(Answer answer)
{
    return [answer](QString arguments, ToolContext context) { return answered(outcomeOf(answer(arguments, context))); };
}

} // namespace vesper::agent::tools
