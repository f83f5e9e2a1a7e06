/*
 * Carries out the tool calls of a model reply and writes the JSON answers for calls that are not
 * carried out. A call passes three checks in turn (offered name, argument length, a table row with
 * a handler) before its handler runs, and a failed check becomes an ordinary result text, so the
 * model can read what went wrong. The batch precedence is worked out separately from the names
 * alone; executeToolCall does not consult it.
 */
#include "agent/ToolDispatch.h"

#include "agent/AgentJson.h"
#include "agent/ToolNames.h"
#include "platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isOffered(const QString& name, const QList<OpenAIToolDefinition>& tools)
{
    return std::any_of(tools.begin(), tools.end(),
                       [&](const OpenAIToolDefinition& tool) { return tool.function.name == name; });
}

/// Copies the handler into the caller's frame first, so that it outlives a table replaced while it runs.
QCoro::Task<ToolOutcome> run(ToolHandler handler, QString arguments, ToolContext context)
{
    co_return co_await handler(std::move(arguments), std::move(context));
}

} // namespace

QString unmatchedToolResult(const QString& name)
{
    return writeSortedJson({{u"success"_s, false}, {u"error"_s, u"Unknown tool name: "_s + name}});
}

QString oversizedArgumentsResult(const QString& name)
{
    // arg() binds to the last literal only, before the pieces are joined, so a "%1" inside the
    // name given by the model stays as it is. The limit prints as 262144 / 1024 = 256.
    return writeSortedJson(
        {{u"success"_s, false},
         {u"error"_s,
          u"The arguments of "_s + name + u" are too long: at most %1 KiB."_s.arg(kMaximumToolArgumentsBytes / 1024)}});
}

QCoro::Task<ToolOutcome> executeToolCall(const ToolTable& table, OpenAIChatToolCall call, ToolContext context,
                                         const QList<OpenAIToolDefinition>& offeredTools)
{
    // The reference points into the coroutine's own copy of the call, so it stays valid across
    // suspension.
    const QString& name = call.function.name;
    QString arguments = call.function.arguments;
    qCDebug(logging::agent) << "tool call" << name;
    if (!isOffered(name, offeredTools))
        co_return ToolOutcome{unmatchedToolResult(name)};
    // Each character takes at least one byte, so a text of more characters is over without encoding it.
    if (arguments.size() > kMaximumToolArgumentsBytes || arguments.toUtf8().size() > kMaximumToolArgumentsBytes)
        co_return ToolOutcome{oversizedArgumentsResult(name)};
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const AgentTool& tool) { return tool.name() == name; });
    // An empty std::function would throw when called, so a row without a handler is answered here.
    if (row == table.end() || !row->handler)
        co_return ToolOutcome{unmatchedToolResult(name)};
    // The row is not touched again once run holds its copy of the handler, so the table may change
    // while the handler is suspended.
    co_return co_await run(row->handler, std::move(arguments), std::move(context));
}

ToolOutcome stagingOutcome(QString result, StagedProposal proposal)
{
    // Setting awaitsUser here keeps the flag and the proposal together; a handler that fills in
    // ToolOutcome itself has to set both.
    return {std::move(result), std::move(proposal), true};
}

QString tooManyToolCallsResult()
{
    return writeSortedJson(
        {{u"success"_s, false},
         {u"error"_s, u"Only the first %1 tool calls of a reply are carried out; call this one again "
                      u"in a later reply if it is still needed."_s.arg(kMaximumToolCallsPerReply)}});
}

QString skipResult(SkipReason reason)
{
    const bool bundled = reason == SkipReason::bundledSuggestionPrecedence;
    const QString message =
        bundled ? u"The combined group-and-block suggestion is the only staged suggestion in this turn."_s
                : u"suggest_group has precedence in this turn. Ask the user to clarify whether to create a new group "
                  u"suggestion or use an existing group first."_s;
    return writeSortedJson({{u"success"_s, false},
                            {u"skipped"_s, true},
                            {u"reason"_s, bundled ? u"bundled_suggestion_precedence"_s : u"suggest_group_precedence"_s},
                            {u"message"_s, message}});
}

// The whole batch is searched before any call is judged, so the order of the calls makes no
// difference. For suggest_group, suggest_one_time_block and suggest_group_with_block in one reply,
// the first two are skipped for the bundle and the third is carried out.
QList<std::optional<SkipReason>> precedenceOfBatch(const QList<OpenAIChatToolCall>& calls, bool groupStagedEarlier)
{
    const auto holds = [&](const QString& name) {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const OpenAIChatToolCall& call) { return call.function.name == name; });
    };
    const bool hasBundle = holds(toolnames::kSuggestGroupWithBlock);
    const bool hasGroup = holds(toolnames::kSuggestGroup);
    QList<std::optional<SkipReason>> decisions;
    decisions.reserve(calls.size());
    for (const OpenAIChatToolCall& call : calls) {
        const QString& name = call.function.name;
        std::optional<SkipReason> decision;
        if (name == toolnames::kSuggestGroup && hasBundle) {
            decision = SkipReason::bundledSuggestionPrecedence;
        } else if (name == toolnames::kSuggestOneTimeBlock || name == toolnames::kSuggestRecurringBlock) {
            // The bundle is tested first, so it gives the reason even when a plain group
            // suggestion is present too. Only block suggestions are held back by a group staged
            // earlier; edits and queries keep an empty decision.
            if (hasBundle)
                decision = SkipReason::bundledSuggestionPrecedence;
            else if (hasGroup || groupStagedEarlier)
                decision = SkipReason::suggestGroupPrecedence;
        }
        decisions.append(decision);
    }
    return decisions;
}

QString prettyPrintedJSON(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return u"{}"_s;
    // A fragment (a bare string or number) is read as the one element of an array around it.
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + trimmed.toUtf8() + ']', &error);
    // Text such as 1,2 parses inside the added brackets but yields two elements, so it was not one
    // JSON value and is returned as it came.
    if (error.error != QJsonParseError::NoError || wrapped.array().size() != 1)
        return trimmed;
    const QJsonValue value = wrapped.array().first();
    QByteArray written;
    // QJsonDocument holds only an object or an array at its top. Any other value is written as a
    // one-element array and loses its brackets again: ["a"] becomes "a".
    if (value.isObject())
        written = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    else if (value.isArray())
        written = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else
        written = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
    return QString::fromUtf8(written).trimmed();
}

} // namespace vesper::agent
