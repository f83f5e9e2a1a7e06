#pragma once

#include "agent/ModelWireFormat.h"
#include "agent/PendingProposals.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent {

namespace tools {
class InstalledAppCache;
}

/// What a tool call is carried out with.
struct ToolContext
{
    AppUsageTracker& tracker;
    /// The conversation on whose behalf the call was made: what the call stages carries it.
    SuggestionSource source = SuggestionSource::chat;
    /// The conversation's installed applications; gone once the conversation closed.
    std::weak_ptr<tools::InstalledAppCache> installedApps{};
    /// A group suggestion or bundle of the conversation waits for the user already.
    bool groupOrBundlePending = false;
};

/// A proposal a call staged, which the conversation puts into its slot to wait for the user (a block suggestion's
/// slot is the tracker's, which the rules page and the block sheet read too).
using StagedProposal =
    std::variant<PendingGroupSuggestion, PendingGroupBlockBundle, PendingAgentMutation, AgentBlockSuggestion>;

/// A handler's answer: the result text for the model (one JSON object with sorted keys) and, when the text reports
/// it, the proposal it staged.
struct ToolOutcome
{
    QString result;
    std::optional<StagedProposal> staged{};
    /// The call left a proposal waiting for the user: the turn then waits for the user.
    bool awaitsUser = false;
};

/// The result with the proposal it staged, which waits for the user.
ToolOutcome stagingOutcome(QString result, StagedProposal proposal);

/// A tool's handler. It never throws and stages nothing itself: the conversation stages what it returns.
using ToolHandler = std::function<QCoro::Task<ToolOutcome>(QString arguments, ToolContext context)>;

/// One row of the tool table: the definition offered to the model, whose name the calls give, and the handler. A
/// row without a handler answers like an unknown tool.
struct AgentTool
{
    OpenAIToolDefinition definition;
    ToolHandler handler;

    const QString& name() const { return definition.function.name; }
};

using ToolTable = QList<AgentTool>;

/// {"error":"Unknown tool name: <name>","success":false}.
QString unmatchedToolResult(const QString& name);

/// The longest arguments text a call may carry, in UTF-8 bytes. The tools' arguments are a few names and lists;
/// megabytes of them would hold up the main thread and go back to the model in the result.
constexpr qsizetype kMaximumToolArgumentsBytes = 256 * 1024;

/// {"error":"The arguments of <name> are too long: at most 256 KiB.","success":false}.
QString oversizedArgumentsResult(const QString& name);

/// Runs the handler of the call's row and returns its outcome. The name must match exactly, and must be one of the
/// tools offered with the request that produced the call: a tool the model was not offered (the daily run leaves some
/// out) reaches no handler and gets the unmatched-name result, like an unknown name. Arguments longer than
/// kMaximumToolArgumentsBytes reach no handler either.
QCoro::Task<ToolOutcome> executeToolCall(const ToolTable& table, OpenAIChatToolCall call, ToolContext context,
                                         const QList<OpenAIToolDefinition>& offeredTools);

/// The most calls of one reply that are carried out: a reply may hold any number, and each result goes back to the
/// model with every later request.
constexpr qsizetype kMaximumToolCallsPerReply = 32;

/// {"error":"Only the first 32 tool calls of a reply are carried out; call this one again in a later reply if it is
/// still needed.","success":false}: the answer to each call past kMaximumToolCallsPerReply.
QString tooManyToolCallsResult();

/// Why a call of a batch is skipped instead of carried out, so that one reply stages no competing proposals.
enum class SkipReason { bundledSuggestionPrecedence, suggestGroupPrecedence };

/// {"message":...,"reason":...,"skipped":true,"success":false} for the reason.
QString skipResult(SkipReason reason);

/// For each call of one reply's batch, in order: none to carry it out, else the reason to skip it.
/// `groupStagedEarlier`: a `toolnames::kSuggestGroup` call was carried out in an earlier batch of the turn.
QList<std::optional<SkipReason>> precedenceOfBatch(const QList<OpenAIChatToolCall>& calls, bool groupStagedEarlier);

/// The text re-written pretty-printed with sorted keys; "{}" for an empty text; the trimmed text when it is not
/// JSON.
QString prettyPrintedJSON(const QString& text);

} // namespace vesper::agent
