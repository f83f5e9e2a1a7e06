/*
 * Holds the state of one conversation and runs its turns. A turn appends the user's text to the
 * model history, then alternates between a model request and the tool calls in the reply, whose
 * results go back into the history for the next request. Proposals staged by a tool go into
 * pending slots, and setting a slot held here signals the views. Turns are coroutines, so the
 * object can be destroyed at a co_await, and a QPointer to it is tested before members are touched
 * again.
 */
#include "agent/BlockAgentChatViewModel.h"

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"
#include "agent/AgentEvents.h"
#include "agent/SystemPrompt.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/tools/InstalledApps.h"
#include "platform/Clock.h"
#include "tracker/AppUsageTracker.h"

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

BlockAgentChatViewModel::BlockAgentChatViewModel(const platform::Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock)
{
    // The welcome line goes into the transcript only; the model history stays empty, which is what
    // installSystemPromptIfNeeded tests for.
    appendMessage(kWelcomeText, ChatMessage::Role::assistant);
}

BlockAgentChatViewModel::~BlockAgentChatViewModel() = default;

// Stores the value before signalling, so observers that read the field in their slot see the new
// one. The signal goes out even when the value is unchanged.
template <typename T> void BlockAgentChatViewModel::publish(T& field, T value)
{
    field = std::move(value);
    emit changed();
}

void BlockAgentChatViewModel::setDraftMessage(const QString& text)
{
    publish(m_draftMessage, text);
}

void BlockAgentChatViewModel::setSending(bool sending)
{
    publish(m_isSending, sending);
}

void BlockAgentChatViewModel::setPendingGroupSuggestion(std::optional<PendingGroupSuggestion> suggestion)
{
    publish(m_pendingGroupSuggestion, std::move(suggestion));
}

void BlockAgentChatViewModel::setPendingPostGroupBlockChoice(std::optional<PendingPostGroupBlockChoice> choice)
{
    publish(m_pendingPostGroupBlockChoice, std::move(choice));
}

void BlockAgentChatViewModel::setPendingGroupBlockBundle(std::optional<PendingGroupBlockBundle> bundle)
{
    publish(m_pendingGroupBlockBundle, std::move(bundle));
}

void BlockAgentChatViewModel::setPendingAgentMutation(std::optional<PendingAgentMutation> mutation)
{
    publish(m_pendingAgentMutation, std::move(mutation));
}

void BlockAgentChatViewModel::setManualDailyRecommendationKind(ManualDailyRecommendationKind kind)
{
    publish(m_manualDailyRecommendationKind, kind);
}

void BlockAgentChatViewModel::setDailyRecommendationRunning(bool running)
{
    publish(m_isDailyRecommendationRunning, running);
}

void BlockAgentChatViewModel::setPendingEditedGroupContext(std::optional<EditedPendingGroupContext> context)
{
    // Assigned directly, not through publish, so views are not told of the change.
    m_pendingEditedGroupContext = std::move(context);
}

account::AuthSessionManager* BlockAgentChatViewModel::authSession() const
{
    return m_authSession.data();
}

void BlockAgentChatViewModel::attach(AppUsageTracker* tracker, account::AuthSessionManager* authSession)
{
    // The tracker is kept as a plain pointer, which does not turn null when the tracker is
    // destroyed, unlike the QPointer for the session.
    m_tracker = tracker;
    m_authSession = authSession;
}

const std::optional<QList<InstalledDesktopApp>>& BlockAgentChatViewModel::installedAppCache() const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::optional<QList<InstalledDesktopApp>> none;
    return m_installedApps ? m_installedApps->apps() : none;
}

void BlockAgentChatViewModel::setToolTable(ToolTable table,
                                           std::shared_ptr<const platform::InstalledApplications> installed)
{
    m_toolTable = std::move(table);
    // Each call makes a new cache, so the applications scanned through the previous one are no
    // longer reported by installedAppCache. Without an installed-applications source there is no
    // cache at all.
    m_installedApps = installed ? std::make_shared<tools::InstalledAppCache>(std::move(installed)) : nullptr;
}

// Three kinds of proposal have their slot here, while a block suggestion is handed to the tracker.
// Only the slot of the proposal's own kind is replaced; the others keep what they hold.
void BlockAgentChatViewModel::stageProposal(StagedProposal proposal, AppUsageTracker& tracker)
{
    if (auto* suggestion = std::get_if<PendingGroupSuggestion>(&proposal))
        setPendingGroupSuggestion(std::move(*suggestion));
    else if (auto* bundle = std::get_if<PendingGroupBlockBundle>(&proposal))
        setPendingGroupBlockBundle(std::move(*bundle));
    else if (auto* mutation = std::get_if<PendingAgentMutation>(&proposal))
        setPendingAgentMutation(std::move(*mutation));
    else if (auto* block = std::get_if<AgentBlockSuggestion>(&proposal))
        tracker.setPendingAgentBlockSuggestion(std::move(*block));
}

void BlockAgentChatViewModel::appendMessage(const QString& text, ChatMessage::Role role)
{
    m_messages.append({.id = QUuid::createUuid(), .role = role, .text = text, .timestamp = m_clock.now()});
    emit changed();
}

void BlockAgentChatViewModel::recordUIActionEvent(const QString& action, const QString& outcome,
                                                  const QJsonObject& details)
{
    // Must come before the append: the prompt is installed only into an empty history, so an event
    // recorded first would keep it out for good.
    installSystemPromptIfNeeded();
    m_apiMessages.append(systemMessage(uiActionEventText(action, outcome, details, m_clock.now())));
}

void BlockAgentChatViewModel::installSystemPromptIfNeeded()
{
    if (!m_apiMessages.isEmpty())
        return;
    // The prompt text is built from the current time once, so later turns still carry the time of
    // the first use.
    m_apiMessages = {systemMessage(agentSystemPromptText(m_clock.now()))};
}

// The start must be the history's size just before the user message was added. With start 3 and
// six messages, of which the last is an event, the first three and the event remain, four in all.
void BlockAgentChatViewModel::forgetTurn(qsizetype start)
{
    // The turn itself adds no system message: each after its start is a UI action event recorded meanwhile.
    QList<OpenAIChatMessage> kept = m_apiMessages.first(start);
    for (qsizetype i = start; i < m_apiMessages.size(); ++i) {
        if (m_apiMessages[i].role == u"system")
            kept.append(m_apiMessages[i]);
    }
    m_apiMessages = std::move(kept);
}

QCoro::Task<ToolOutcome> BlockAgentChatViewModel::dispatchToolCall(OpenAIChatToolCall call, AppUsageTracker& tracker,
                                                                   QList<OpenAIToolDefinition> offeredTools,
                                                                   SuggestionSource source)
{
    // The call and the tool list are taken by value so that they live in the coroutine's frame
    // across the wait; the tracker is a reference and has to outlive it.
    const QPointer<BlockAgentChatViewModel> self(this);
    ToolContext context{.tracker = tracker,
                        .source = source,
                        .installedApps = m_installedApps,
                        .groupOrBundlePending = m_pendingGroupSuggestion || m_pendingGroupBlockBundle};
    ToolOutcome outcome =
        co_await agent::executeToolCall(m_toolTable, std::move(call), std::move(context), offeredTools);
    // A conversation closed during the wait stages nothing.
    if (outcome.staged && self)
        stageProposal(*outcome.staged, tracker);
    co_return outcome;
}

QCoro::Task<> BlockAgentChatViewModel::runAgentTurn(QString userText, AppUsageTracker& tracker,
                                                    account::AuthSessionManager& authSession)
{
    // The view model or the account session may go away while the turn waits; both are checked after each wait.
    const QPointer<BlockAgentChatViewModel> self(this);
    const QPointer<account::AuthSessionManager> session(&authSession);
    const QList<OpenAIToolDefinition>& tools = chatTools();

    setSending(true);
    installSystemPromptIfNeeded();
    // Taken after the system prompt is in place and before the user's text is added, so that
    // forgetTurn keeps the one and drops the other.
    const qsizetype turnStart = m_apiMessages.size();
    m_apiMessages.append(userMessage(userText));
    int requestCount = 0;
    bool groupStaged = false;

    while (true) {
        const OpenAIResponsesClient::TurnReply turn = co_await m_client.requestTurnReply(m_apiMessages, tools, session);
        const std::optional<OpenAIAgentResponse::Message>& reply = turn.message;
        const std::optional<QString>& failure = turn.failure;
        // Comes before any use of a member, even clearing the sending flag, because the object may
        // be gone. The reply and the failure are still readable, as they refer into the local
        // turn.
        if (!self)
            co_return;
        if (failure) {
            // Removes the whole turn, including replies and tool results from its earlier
            // requests, not just the request that failed.
            forgetTurn(turnStart);
            appendMessage(requestFailedPrefix() + *failure, ChatMessage::Role::assistant);
            setSending(false);
            co_return;
        }

        // The reply enters the history before its tool results, so that each result follows the
        // call it answers. Reading it relies on a turn without a failure carrying a message.
        m_apiMessages.append(echoOfReply(*reply));
        const QList<OpenAIChatToolCall> calls = reply->toolCalls.value_or(QList<OpenAIChatToolCall>());
        if (calls.isEmpty()) {
            const QString text = reply->content.trimmed();
            // A reply with neither tool calls nor visible text still gives the user a line.
            appendMessage(text.isEmpty() ? kFinishedText : text, ChatMessage::Role::assistant);
            setSending(false);
            co_return;
        }

        // Only the first calls are carried out; every call is still answered, as the format asks.
        const QList<std::optional<SkipReason>> decisions =
            precedenceOfBatch(calls.first(std::min(calls.size(), kMaximumToolCallsPerReply)), groupStaged);
        bool needsApproval = false;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const OpenAIChatToolCall& call = calls[i];
            ToolOutcome outcome;
            // This test has to come first, since the decisions were made for the calls below the
            // limit only and must not be indexed beyond it.
            if (i >= kMaximumToolCallsPerReply) {
                outcome.result = tooManyToolCallsResult();
            } else if (decisions[i]) {
                outcome.result = skipResult(*decisions[i]);
            } else {
                // Calls are awaited one after another, so each dispatch sees the group or bundle
                // an earlier call has put in its slot.
                outcome = co_await dispatchToolCall(call, tracker, tools, SuggestionSource::chat);
                if (!self)
                    co_return;
                // Set once the call has been dispatched, whatever its outcome, and kept for the
                // rest of the turn, where it feeds the decisions on later replies.
                if (call.function.name == toolnames::kSuggestGroup)
                    groupStaged = true;
            }
            m_apiMessages.append(toolResultMessage(call, outcome.result));
            // Only noted here, without leaving the loop, so that the remaining calls also get
            // their results into the history.
            needsApproval = needsApproval || outcome.awaitsUser;
        }
        // The staged proposal shows as its card; the turn waits for the user.
        if (needsApproval) {
            setSending(false);
            co_return;
        }
        // Counts only replies with tool calls that did not end the turn. The eighth such reply
        // brings the count to 8 and stops the loop before a ninth request; its results stay in the
        // history, unlike after a failure.
        if (++requestCount == kMaxRequestsPerTurn) {
            appendMessage(kSafetyLimitText, ChatMessage::Role::assistant);
            setSending(false);
            co_return;
        }
    }
}

} // namespace vesper::agent
