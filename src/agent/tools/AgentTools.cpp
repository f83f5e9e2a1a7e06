#include "agent/tools/AgentTools.h"

#include "agent/tools/BlockTools.h"
#include "agent/tools/ChangeTools.h"
#include "agent/tools/GroupSuggestionTools.h"
#include "agent/tools/InstalledApps.h"
#include "agent/tools/ReadingTools.h"
#include "agent/tools/ToolConventions.h"

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<ToolOutcome> ready(ToolOutcome outcome)
{
    co_return outcome;
}

ToolOutcome outcomeOf(QString result)
{
    return {std::move(result), std::nullopt};
}

ToolOutcome outcomeOf(MutationOutcome outcome)
{
    if (!outcome.staged)
        return outcomeOf(std::move(outcome.result));
    return {std::move(outcome.result), StagedProposal(std::move(*outcome.staged))};
}

/// The handler of a tool that answers without waiting.
template <typename Answer> ToolHandler answeringAtOnce(Answer answer)
{
    return [answer](QString arguments, ToolContext context) { return ready(outcomeOf(answer(arguments, context))); };
}

/// The suggestion staged by this call, or its answer.
QCoro::Task<GroupSuggestionOutcome> suggestGroupOutcome(QString arguments, ToolContext context)
{
    const GroupSuggestionRequest request = prepareGroupSuggestion(arguments, context.tracker);
    if (request.answer)
        co_return GroupSuggestionOutcome{*request.answer, std::nullopt};
    const std::optional<QList<InstalledDesktopApp>> apps = co_await InstalledAppCache::load(context.installedApps);
    if (!apps)
        co_return GroupSuggestionOutcome{failureResult(kConversationClosedText), std::nullopt};
    co_return finishGroupSuggestion(request, *apps, context.tracker, context.source);
}

QCoro::Task<ToolOutcome> suggestGroup(QString arguments, ToolContext context)
{
    GroupSuggestionOutcome outcome = co_await suggestGroupOutcome(std::move(arguments), context);
    if (!outcome.staged)
        co_return outcomeOf(std::move(outcome.result));
    co_return ToolOutcome{std::move(outcome.result), StagedProposal(std::move(*outcome.staged))};
}

QCoro::Task<ToolOutcome> suggestGroupWithBlock(QString arguments, ToolContext context)
{
    const BundleBlockRequest request = prepareBundle(arguments, context.groupOrBundlePending, context.source);
    if (request.refusal)
        co_return outcomeOf(*request.refusal);
    // Only the suggestion this call made becomes the bundle; it never goes into the group suggestion's slot.
    const GroupSuggestionOutcome group = co_await suggestGroupOutcome(request.groupArguments, context);
    if (!group.staged)
        co_return outcomeOf(group.result);
    BundleOutcome bundle = makeBundle(request, *group.staged);
    if (!bundle.bundle)
        co_return outcomeOf(std::move(bundle.result));
    co_return ToolOutcome{std::move(bundle.result), StagedProposal(std::move(*bundle.bundle))};
}

QCoro::Task<ToolOutcome> searchInstalledAppsTool(QString arguments, ToolContext context)
{
    const std::optional<QList<InstalledDesktopApp>> apps = co_await InstalledAppCache::load(context.installedApps);
    if (!apps)
        co_return outcomeOf(failureResult(kConversationClosedText));
    co_return outcomeOf(searchInstalledAppsResult(arguments, *apps));
}

ToolTable makeTable()
{
    return {
        {u"suggest_group"_s, suggestGroup},
        {u"suggest_group_with_block"_s, suggestGroupWithBlock},
        {u"suggest_one_time_block"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return suggestOneTimeBlock(arguments, context.tracker, context.source);
         })},
        {u"suggest_recurring_block"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return suggestRecurringBlock(arguments, context.tracker, context.source);
         })},
        {u"extend_active_block"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return extendActiveBlock(arguments, context.tracker);
         })},
        {u"update_group"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return updateGroup(arguments, context.tracker);
         })},
        {u"delete_group"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return deleteGroup(arguments, context.tracker);
         })},
        {u"edit_block"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return editBlock(arguments, context.tracker, context.source);
         })},
        {u"search_installed_apps"_s, searchInstalledAppsTool},
        {u"get_usage_stats"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return getUsageStats(arguments, context.tracker);
         })},
        {u"get_usage_timeline"_s, answeringAtOnce([](const QString& arguments, const ToolContext& context) {
             return getUsageTimeline(arguments, context.tracker);
         })},
        {u"list_current_groups"_s, answeringAtOnce([](const QString&, const ToolContext& context) {
             return listCurrentGroups(context.tracker);
         })},
        {u"list_current_blocks"_s, answeringAtOnce([](const QString&, const ToolContext& context) {
             return listCurrentBlocks(context.tracker);
         })},
    };
}

} // namespace

const ToolTable& agentToolTable()
{
    static const ToolTable table = makeTable();
    return table;
}

} // namespace vesper::agent::tools
