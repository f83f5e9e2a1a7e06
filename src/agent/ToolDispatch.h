#pragma once

#include "agent/ModelWireFormat.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent {

/// The handlers behind the thirteen tool names. Each returns one JSON object text with sorted keys and never
/// throws; a handler that stages a proposal answers with "requires_user_approval": true or
/// "requires_ui_review": true. A handler left empty answers like an unknown tool.
struct AgentToolHandlers
{
    /// Gets the call's arguments text unchanged.
    using WithArguments = std::function<QCoro::Task<QString>(QString arguments, AppUsageTracker& tracker)>;
    using ArgumentsOnly = std::function<QCoro::Task<QString>(QString arguments)>;
    using TrackerOnly = std::function<QCoro::Task<QString>(AppUsageTracker& tracker)>;

    WithArguments suggestGroup;
    WithArguments suggestGroupWithBlock;
    WithArguments suggestOneTimeBlock;
    WithArguments suggestRecurringBlock;
    WithArguments extendActiveBlock;
    WithArguments updateGroup;
    WithArguments deleteGroup;
    WithArguments editBlock;
    ArgumentsOnly searchInstalledApps;
    WithArguments getUsageStats;
    WithArguments getUsageTimeline;
    TrackerOnly listCurrentGroups;
    TrackerOnly listCurrentBlocks;
};

/// {"error":"Unknown tool name: <name>","success":false}.
QString unmatchedToolResult(const QString& name);

/// The longest arguments text a call may carry, in UTF-8 bytes. The tools' arguments are a few names and lists;
/// megabytes of them would hold up the main thread and go back to the model in the result.
constexpr qsizetype kMaximumToolArgumentsBytes = 256 * 1024;

/// {"error":"The arguments of <name> are too long: at most 256 KiB.","success":false}.
QString oversizedArgumentsResult(const QString& name);

/// Runs the call's handler and returns its result text. The name must match exactly, and must be one of the tools
/// offered with the request that produced the call: a tool the model was not offered (the daily run leaves some
/// out) reaches no handler and gets the unmatched-name result, like an unknown name. Arguments longer than
/// kMaximumToolArgumentsBytes reach no handler either.
QCoro::Task<QString> executeToolCall(const AgentToolHandlers& handlers, OpenAIChatToolCall call,
                                     AppUsageTracker& tracker, const QList<OpenAIToolDefinition>& offeredTools);

/// Why a call of a batch is skipped instead of carried out, so that one reply stages no competing proposals.
enum class SkipReason { bundledSuggestionPrecedence, suggestGroupPrecedence };

/// {"message":...,"reason":...,"skipped":true,"success":false} for the reason.
QString skipResult(SkipReason reason);

/// For each call of one reply's batch, in order: none to carry it out, else the reason to skip it.
/// `groupStagedEarlier`: a "suggest_group" call was carried out in an earlier batch of the turn.
QList<std::optional<SkipReason>> precedenceOfBatch(const QList<OpenAIChatToolCall>& calls, bool groupStagedEarlier);

/// True when the result is a JSON object whose "requires_ui_review" is true or whose "requires_user_approval" is
/// the boolean true.
bool toolResultRequiresApproval(const QString& result);

/// The text re-written pretty-printed with sorted keys; "{}" for an empty text; the trimmed text when it is not
/// JSON.
QString prettyPrintedJSON(const QString& text);

} // namespace vesper::agent
