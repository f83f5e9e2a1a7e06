#include "agent/tools/AgentTools.h"

#include "agent/BlockAgentChatViewModel.h"
#include "agent/tools/BlockTools.h"
#include "agent/tools/ChangeTools.h"
#include "agent/tools/GroupSuggestionTools.h"
#include "agent/tools/InstalledApps.h"
#include "agent/tools/ReadingTools.h"
#include "agent/tools/ToolConventions.h"
#include "platform/InstalledApplications.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

namespace vesper::agent::tools {

namespace {

using ViewModelPointer = QPointer<BlockAgentChatViewModel>;
using Installed = std::shared_ptr<const platform::InstalledApplications>;

QFuture<QList<InstalledDesktopApp>> scanInBackground(Installed installed)
{
    auto promise = std::make_shared<QPromise<QList<InstalledDesktopApp>>>();
    QFuture<QList<InstalledDesktopApp>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, installed] {
            promise->addResult(orderedInstalledApps(installed->scan()));
            promise->finish();
        },
        QThread::HighPriority);
    return future;
}

/// The suggestion staged by this call, or its answer; the view model is checked again after the wait.
QCoro::Task<GroupSuggestionOutcome> suggestGroupOutcome(ViewModelPointer viewModel, Installed installed,
                                                        QString arguments, AppUsageTracker& tracker,
                                                        SuggestionSource source)
{
    const GroupSuggestionRequest request = prepareGroupSuggestion(arguments, tracker);
    if (request.answer)
        co_return GroupSuggestionOutcome{*request.answer, std::nullopt};
    const std::optional<QList<InstalledDesktopApp>> apps = co_await loadInstalledApps(viewModel, installed);
    if (!apps || !viewModel)
        co_return GroupSuggestionOutcome{failureResult(kConversationClosedText), std::nullopt};
    co_return finishGroupSuggestion(request, *apps, tracker, source);
}

QCoro::Task<QString> suggestGroup(ViewModelPointer viewModel, Installed installed, QString arguments,
                                  AppUsageTracker& tracker)
{
    if (!viewModel)
        co_return failureResult(kConversationClosedText);
    const SuggestionSource source = viewModel->toolCallSource();
    const GroupSuggestionOutcome outcome =
        co_await suggestGroupOutcome(viewModel, installed, arguments, tracker, source);
    if (outcome.staged && viewModel)
        viewModel->setPendingGroupSuggestion(outcome.staged);
    co_return outcome.result;
}

QCoro::Task<QString> suggestGroupWithBlock(ViewModelPointer viewModel, Installed installed, QString arguments,
                                           AppUsageTracker& tracker)
{
    if (!viewModel)
        co_return failureResult(kConversationClosedText);
    const SuggestionSource source = viewModel->toolCallSource();
    const BundleBlockRequest request = prepareBundle(
        arguments, viewModel->pendingGroupSuggestion().has_value() || viewModel->pendingGroupBlockBundle().has_value(),
        source);
    if (request.refusal)
        co_return *request.refusal;
    // Only the suggestion this call made becomes the bundle; one that another turn staged during the wait stays
    // in its own slot.
    const GroupSuggestionOutcome group =
        co_await suggestGroupOutcome(viewModel, installed, request.groupArguments, tracker, source);
    if (!group.staged || !viewModel)
        co_return group.result;
    const BundleOutcome bundle = makeBundle(request, *group.staged);
    if (bundle.bundle)
        viewModel->setPendingGroupBlockBundle(bundle.bundle);
    co_return bundle.result;
}

QCoro::Task<QString> searchInstalledAppsTool(ViewModelPointer viewModel, Installed installed, QString arguments)
{
    const std::optional<QList<InstalledDesktopApp>> apps = co_await loadInstalledApps(viewModel, installed);
    if (!apps)
        co_return failureResult(kConversationClosedText);
    co_return searchInstalledAppsResult(arguments, *apps);
}

QCoro::Task<QString> ready(QString result)
{
    co_return result;
}

/// The change's answer; the change goes into the view model's slot only when the answer reports it.
QString stageMutation(const ViewModelPointer& viewModel, MutationOutcome outcome)
{
    if (outcome.staged)
        viewModel->setPendingAgentMutation(std::move(outcome.staged));
    return outcome.result;
}

} // namespace

QCoro::Task<std::optional<QList<InstalledDesktopApp>>> loadInstalledApps(ViewModelPointer viewModel,
                                                                         Installed installed)
{
    if (!viewModel)
        co_return std::nullopt;
    if (const std::optional<QList<InstalledDesktopApp>>& cached = viewModel->installedAppCache())
        co_return std::optional(QList<InstalledDesktopApp>(*cached));
    const QList<InstalledDesktopApp> scanned = co_await scanInBackground(installed);
    if (!viewModel)
        co_return std::nullopt;
    // Two waits that overlap keep the list the first one stored.
    if (!viewModel->installedAppCache())
        viewModel->setInstalledAppCache(scanned);
    co_return std::optional(QList<InstalledDesktopApp>(*viewModel->installedAppCache()));
}

AgentToolHandlers makeAgentToolHandlers(BlockAgentChatViewModel& viewModel, Installed installed)
{
    // Each waiting handler is a free coroutine that takes its state by value: the lambda that starts it lives in
    // the view model's handler table, which goes with the view model.
    const ViewModelPointer pointer(&viewModel);
    AgentToolHandlers handlers;
    handlers.suggestGroup = [pointer, installed](QString arguments, AppUsageTracker& tracker) {
        return suggestGroup(pointer, installed, std::move(arguments), tracker);
    };
    handlers.suggestGroupWithBlock = [pointer, installed](QString arguments, AppUsageTracker& tracker) {
        return suggestGroupWithBlock(pointer, installed, std::move(arguments), tracker);
    };
    handlers.suggestOneTimeBlock = [pointer](QString arguments, AppUsageTracker& tracker) {
        return ready(pointer ? suggestOneTimeBlock(arguments, tracker, pointer->toolCallSource())
                             : failureResult(kConversationClosedText));
    };
    handlers.suggestRecurringBlock = [pointer](QString arguments, AppUsageTracker& tracker) {
        return ready(pointer ? suggestRecurringBlock(arguments, tracker, pointer->toolCallSource())
                             : failureResult(kConversationClosedText));
    };
    handlers.extendActiveBlock = [](QString arguments, AppUsageTracker& tracker) {
        return ready(extendActiveBlock(arguments, tracker));
    };
    handlers.updateGroup = [pointer](QString arguments, AppUsageTracker& tracker) {
        return ready(pointer ? stageMutation(pointer, updateGroup(arguments, tracker))
                             : failureResult(kConversationClosedText));
    };
    handlers.deleteGroup = [pointer](QString arguments, AppUsageTracker& tracker) {
        return ready(pointer ? stageMutation(pointer, deleteGroup(arguments, tracker))
                             : failureResult(kConversationClosedText));
    };
    handlers.editBlock = [pointer](QString arguments, AppUsageTracker& tracker) {
        return ready(pointer ? stageMutation(pointer, editBlock(arguments, tracker, pointer->toolCallSource()))
                             : failureResult(kConversationClosedText));
    };
    handlers.searchInstalledApps = [pointer, installed](QString arguments) {
        return searchInstalledAppsTool(pointer, installed, std::move(arguments));
    };
    handlers.getUsageStats = [](QString arguments, AppUsageTracker& tracker) {
        return ready(getUsageStats(arguments, tracker));
    };
    handlers.getUsageTimeline = [](QString arguments, AppUsageTracker& tracker) {
        return ready(getUsageTimeline(arguments, tracker));
    };
    handlers.listCurrentGroups = [](AppUsageTracker& tracker) { return ready(listCurrentGroups(tracker)); };
    handlers.listCurrentBlocks = [](AppUsageTracker& tracker) { return ready(listCurrentBlocks(tracker)); };
    return handlers;
}

} // namespace vesper::agent::tools
