/*
 * Builds the JSON text that a tool call answers with, along with the refusals for oversized input;
 * the two limit checks return just a message, which the caller can pass to failureResult.
 */
#include "agent/tools/ToolResults.h"

#include "agent/AgentJson.h"
#include "platform/Logging.h"

#include <QJsonDocument>

namespace vesper::agent::tools {

QString toolResult(const QJsonObject& object)
{
    return writeSortedJson(object);
}

std::optional<QString> groupNameLengthError(const QString& name, const QString& key)
{
    if (name.size() <= kMaximumGroupNameLength)
        return std::nullopt;
    return key + QStringLiteral(" is too long: a group name has at most %1 characters.").arg(kMaximumGroupNameLength);
}

std::optional<QString> targetCountError(qsizetype count, const QString& tool)
{
    if (count <= kMaximumTargetsPerCall)
        return std::nullopt;
    return QStringLiteral("Too many targets for one %1 call: at most %2 apps, websites and keywords together.")
        .arg(tool)
        .arg(kMaximumTargetsPerCall);
}

QString failureResult(const QString& message)
{
    // Logged here so that each refusal built by this function leaves a debug trace.
    qCDebug(logging::agent).noquote() << "tool refused:" << message;
    return toolResult({{QStringLiteral("success"), false}, {QStringLiteral("error"), message}});
}

QString stagedResult(const QJsonObject& result, const std::function<void()>& stage)
{
    // Serialising comes first, because staging could not be undone here if the text turned out to
    // be the failure text.
    const QString text = toolResult(result);
    if (text != kSerializationFailedText)
        stage();
    return text;
}

} // namespace vesper::agent::tools
