#pragma once

// What the change tools answer with: a refusal, or a staged change under a result, and the small texts of their
// previews.

#include "agent/ToolDispatch.h"
#include "agent/tools/ChangeTools.h"
#include "agent/tools/ToolResults.h"

#include <QJsonObject>
#include <QString>

namespace vesper::agent::tools {

/// Between a value before and after, in a change's preview lines.
inline const QString kArrow = QStringLiteral(" \u2192 ");

inline QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

inline MutationOutcome refusal(const QString& message)
{
    return {failureResult(message), std::nullopt};
}

/// The result, with the change staged only when the result reports the success.
inline MutationOutcome stage(const QJsonObject& result, const PendingAgentMutation& mutation)
{
    MutationOutcome outcome;
    outcome.result = stagedResult(result, [&] { outcome.staged = mutation; });
    return outcome;
}

} // namespace vesper::agent::tools
