#pragma once

#include "agent/ToolDispatch.h"

#include "agent/PendingProposals.h"
#include "agent/ToolArguments.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

// The proposals of new groups. Each tool is split at its one wait for the installed applications: a check of
// the arguments before it, and the staging after it, which the caller runs only while the conversation still
// exists.

/// What the group suggestion tool found before the wait: either its answer (a refusal or "already_exists"),
/// or the inputs that wait for the installed applications.
struct GroupSuggestionRequest
{
    std::optional<QString> answer;
    QString groupName;
    QList<AppInput> appInputs;
    QStringList websites;
    QStringList keywords;
    bool blocksAdultSites = false;
    /// The groups whose names resemble the proposal, found before the wait.
    QList<AppGroup> fuzzyGroups;
};

GroupSuggestionRequest prepareGroupSuggestion(const QString& arguments, const AppUsageTracker& tracker);

/// The result text and, when it staged, the suggestion.
struct GroupSuggestionOutcome
{
    QString result;
    std::optional<PendingGroupSuggestion> staged;
};

/// Resolves the applications against the installed ones and builds the suggestion; `staged` is set only when
/// the result reports it.
GroupSuggestionOutcome finishGroupSuggestion(const GroupSuggestionRequest& request,
                                             const QList<InstalledDesktopApp>& installed,
                                             const AppUsageTracker& tracker, SuggestionSource source);

/// The block of a bundle, checked before its group; or the refusal.
struct BundleBlockRequest
{
    std::optional<QString> refusal;
    PendingGroupBlockBundle::BlockKind blockKind;
    QString blockMode;
    bool strictMode = false;
    std::optional<QString> recommendationMessage;
    std::optional<RecommendationCategory> recommendationCategory;
    /// The arguments handed to the group suggestion tool.
    QString groupArguments;
};

/// `groupOrBundlePending`: a group suggestion or bundle waits for the user already.
BundleBlockRequest prepareBundle(const QString& arguments, bool groupOrBundlePending, SuggestionSource source);

/// The bundle built from the group suggestion that this call staged, with its result text.
struct BundleOutcome
{
    QString result;
    std::optional<PendingGroupBlockBundle> bundle;
};
BundleOutcome makeBundle(const BundleBlockRequest& request, const PendingGroupSuggestion& suggestion);

/// The chat's and the daily run's definitions of `toolnames::kSuggestGroupWithBlock`; the daily one offers recurring
/// blocks only.
const OpenAIToolDefinition& chatSuggestGroupWithBlockDefinition();
const OpenAIToolDefinition& dailySuggestGroupWithBlockDefinition();

/// Their rows of the tool table; `toolnames::kSuggestGroupWithBlock` with the chat's definition.
AgentTool suggestGroupTool();
AgentTool suggestGroupWithBlockTool();

} // namespace vesper::agent::tools
