/*
 * Starts a recommendation run at most once per recommendation day when asked automatically, holds
 * a tool-calling conversation with the model, and stores what it staged. An automatic request
 * first expires old proposals, then needs an account session, no waiting proposal and a day key
 * that differs from today's. The run sends the prompt, answers the tool calls in each reply and
 * repeats until a proposal awaits the user, a reply has no calls, a request fails or the request
 * limit is reached. The stored day key is shared with failure handling, which can remove it so
 * that the day may be tried again.
 */
#include "agent/BlockAgentChatViewModel.h"

#include "account/AuthErrors.h"
#include "account/AuthSessionManager.h"
#include "agent/AgentJson.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/daily/DailyPrompt.h"
#include "agent/daily/DailyStaging.h"
#include "agent/daily/RecommendationDay.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonObject>

#include <cstdio>
#include <utility>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

// Bounds the model requests of one run, not the tool calls: the loop ends after the eighth reply
// even if that reply still asked for tools.
constexpr int kMaxDailyRequests = 8;

QString unavailableResult()
{
    return writeSortedJson(
        {{u"success"_s, false}, {u"error"_s, u"This tool is unavailable to the daily recommendation agent."_s}});
}

/// The daily run's own skip answers, worded for a run rather than a chat turn.
QString dailySkipResult(SkipReason reason)
{
    // One flag picks both the reason code and the message, so the two cannot disagree; a reason
    // other than the bundle's is worded as group precedence.
    const bool bundled = reason == SkipReason::bundledSuggestionPrecedence;
    return writeSortedJson(
        {{u"success"_s, false},
         {u"skipped"_s, true},
         {u"reason"_s, bundled ? u"bundled_suggestion_precedence"_s : u"suggest_group_precedence"_s},
         {u"message"_s,
          bundled ? u"The bundled group-and-block recommendation is the only staged recommendation in this run."_s
                  : u"suggest_group has precedence in this turn. Make the group suggestion first."_s}});
}

/// The answer the run gives a call itself, without a handler: none when the handler is to answer.
std::optional<QString> dailyAnswerWithoutHandler(const QString& name, bool batchHasBundle, bool batchHasGroup)
{
    // The order decides which answer wins. A batch holding a bundle, a group and a recurring block
    // answers the block with the bundle's reason, because that test comes first.
    if (dailyExcludedToolNames().contains(name))
        return unavailableResult();
    if (name == toolnames::kSuggestRecurringBlock && batchHasBundle)
        return dailySkipResult(SkipReason::bundledSuggestionPrecedence);
    if (name == toolnames::kSuggestRecurringBlock && batchHasGroup)
        return dailySkipResult(SkipReason::suggestGroupPrecedence);
    // No value sends the call on to its handler. Bundle and group calls themselves reach this
    // point unless the tool is excluded.
    return std::nullopt;
}

bool batchHolds(const QList<OpenAIChatToolCall>& calls, const QString& name)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&](const OpenAIChatToolCall& call) { return call.function.name == name; });
}

} // namespace

QDateTime BlockAgentChatViewModel::recommendationDayStart(const QDateTime& moment)
{
    // The qualifier is needed because this member hides the free function of the same name. The
    // result is converted to local time for the caller.
    return agent::recommendationDayStart(Date::fromDateTime(moment), Calendar::current()).toDateTime().toLocalTime();
}

void BlockAgentChatViewModel::runDailyRecommendationIfNeeded()
{
    if (m_isDailyRecommendationRunning || !m_tracker)
        return;
    // Runs before the tests for waiting proposals, so that a proposal left from an earlier day
    // does not block today's run. It also happens when there is no account session.
    expireStaleDailyRecommendations();
    if (!m_authSession)
        return;
    // Any waiting proposal, whether from the chat or from a run, keeps a new run from starting.
    // The day is not marked as used here, so a later call can still start it.
    if (m_tracker->pendingAgentBlockSuggestion() || m_pendingGroupSuggestion || m_pendingPostGroupBlockChoice ||
        m_pendingGroupBlockBundle || m_pendingAgentMutation)
        return;
    // Without a place to keep the day, every appearance of the chat would start another run.
    platform::KeyValueStore* store = m_tracker->keyValueStore();
    if (!store)
        return;
    // The key names the recommendation day of this moment; a run that has already claimed the same
    // day ends the call below.
    const QString day = recommendationDayKey(m_clock.now());
    if (store->string(kLastRunDayKey) == day)
        return;
    // Keeping the day and building the prompt read and write the settings and the history: not before the window's
    // first picture.
    if (m_dailyRecommendationHeld) {
        // Only the fact of being asked is kept, so several requests while held lead to one renewed
        // attempt on release.
        m_dailyRecommendationAskedWhileHeld = true;
        return;
    }
    // The day is claimed before the run starts, so later calls on that day stop at the comparison
    // above, even while the run is waiting for a reply.
    if (store->setString(kLastRunDayKey, day))
        return;
    // The run goes on by itself; the task frees itself when it ends.
    runDailyRecommendation(*m_tracker, *m_authSession);
}

void BlockAgentChatViewModel::setDailyRecommendationHeld(bool held)
{
    m_dailyRecommendationHeld = held;
    // The short circuit matters: while holding, the remembered request is left alone, and it is
    // cleared only on release. A release without a remembered request does nothing.
    if (held || !std::exchange(m_dailyRecommendationAskedWhileHeld, false))
        return;
    runDailyRecommendationIfNeeded();
}

void BlockAgentChatViewModel::expireStaleDailyRecommendations()
{
    if (!m_tracker)
        return;
    // The rules expire the stored records and give back their ids, which are then used to clear
    // the matching proposals still on display.
    const QSet<QUuid> expired = m_tracker->rules().expireStaleDailyRecommendationRecords(
        agent::recommendationDayStart(m_clock.now(), Calendar::current()));
    if (expired.isEmpty())
        return;
    // Tests that the slot is filled before reading it, and asks for both the daily source and an
    // expired id, so proposals made in the chat stay. It is generic because the slots hold
    // different types.
    const auto isExpired = [&](const auto& slot) {
        return slot && slot->source == SuggestionSource::dailyRecommendation && expired.contains(slot->id);
    };
    if (isExpired(m_tracker->pendingAgentBlockSuggestion()))
        m_tracker->setPendingAgentBlockSuggestion(std::nullopt);
    if (isExpired(m_pendingGroupSuggestion))
        setPendingGroupSuggestion(std::nullopt);
    if (isExpired(m_pendingGroupBlockBundle))
        setPendingGroupBlockBundle(std::nullopt);
    if (isExpired(m_pendingAgentMutation))
        setPendingAgentMutation(std::nullopt);
    recordUIActionEvent(u"daily_recommendation_expired"_s, u"ignored"_s,
                        {{u"expired_count"_s, qint64(expired.size())}});
}

QCoro::Task<> BlockAgentChatViewModel::runDailyRecommendation(AppUsageTracker& tracker,
                                                              account::AuthSessionManager& authSession,
                                                              std::optional<ManualDailyRecommendationKind> manualKind)
{
    // Repeated here because a caller can start a run without going through the automatic checks.
    // In this body, a manual kind only changes how a failure treats the day key.
    if (m_isDailyRecommendationRunning)
        co_return;
    // The view model or the account session may go away while a request or a handler waits.
    const QPointer<BlockAgentChatViewModel> self(this);
    const QPointer<account::AuthSessionManager> session(&authSession);
    setDailyRecommendationRunning(true);
    // Proposals are attributed to the daily source for the whole run, across its waits; the
    // earlier source is put back by the closing step.
    const SuggestionSource savedSource = m_activeSuggestionSource;
    m_activeSuggestionSource = SuggestionSource::dailyRecommendation;
    const auto finish = [&] {
        m_activeSuggestionSource = savedSource;
        setDailyRecommendationRunning(false);
    };

    QList<OpenAIChatMessage> conversation = buildDailyRecommendationPrompt(tracker, m_clock.now());
    for (int requestCount = 0; requestCount < kMaxDailyRequests; ++requestCount) {
        const QList<OpenAIToolDefinition> tools = dailyRecommendationTools();
        const OpenAIResponsesClient::TurnReply turn = co_await m_client.requestTurnReply(conversation, tools, session);
        const std::optional<OpenAIAgentResponse::Message>& reply = turn.message;
        const std::optional<QString>& failure = turn.failure;
        // Must come before any member is touched after a wait. The closing step is skipped on this
        // path because it writes to the view model, which no longer exists.
        if (!self)
            co_return;
        if (failure) {
            handleDailyRecommendationFailure(tracker, *failure, !manualKind.has_value());
            break;
        }

        // The model's own message goes in before the tool results, since the chat format expects
        // results to follow the message that made the calls.
        conversation.append(echoOfReply(*reply));
        const QList<OpenAIChatToolCall> calls = reply->toolCalls.value_or(QList<OpenAIChatToolCall>());
        if (calls.isEmpty())
            break;
        // Precedence is judged on the calls within the limit only. A bundle beyond the limit will
        // not be carried out, so it must not suppress a recurring block within it.
        const QList<OpenAIChatToolCall> taken = calls.first(std::min(calls.size(), kMaximumToolCallsPerReply));
        const bool hasBundle = batchHolds(taken, toolnames::kSuggestGroupWithBlock);
        const bool hasGroup = batchHolds(taken, toolnames::kSuggestGroup);
        bool staged = false;
        // Walks all calls, not just those taken, so that each call id gets an answer; those past
        // the limit are told there were too many.
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const OpenAIChatToolCall& call = calls[i];
            ToolOutcome outcome;
            if (i >= kMaximumToolCallsPerReply) {
                outcome.result = tooManyToolCallsResult();
            } else if (const std::optional<QString> answer =
                           dailyAnswerWithoutHandler(call.function.name, hasBundle, hasGroup)) {
                outcome.result = *answer;
            } else {
                outcome = co_await dispatchToolCall(call, tracker, tools, SuggestionSource::dailyRecommendation);
                if (!self)
                    co_return;
            }
            conversation.append(toolResultMessage(call, outcome.result));
            // One waiting proposal is enough to end the run, but the remaining calls of the reply
            // are still handled first.
            staged = staged || outcome.awaitsUser;
        }
        if (staged) {
            stageDailyRecommendation(tracker);
            break;
        }
    }
    finish();
}

void BlockAgentChatViewModel::handleDailyRecommendationFailure(AppUsageTracker& tracker, const QString& description,
                                                               bool automatic)
{
    const QByteArray line = (kDailyFailurePrefix + description + u'\n').toUtf8();
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
    // A manual run leaves the day key as it was. For an automatic one the key is removed only if
    // it still names the current day, so the next automatic request can try again.
    if (!automatic)
        return;
    platform::KeyValueStore* store = tracker.keyValueStore();
    if (store && store->string(kLastRunDayKey) == recommendationDayKey(m_clock.now()))
        store->remove(kLastRunDayKey);
}

void BlockAgentChatViewModel::stageDailyRecommendation(AppUsageTracker& tracker)
{
    // Gathers the four proposal slots and lets the entry builder choose the one that came from a
    // daily run; with none, nothing is stored.
    const std::optional<DailyRecommendationEntry> entry =
        dailyRecommendationEntry({tracker.pendingAgentBlockSuggestion(), m_pendingGroupSuggestion,
                                  m_pendingGroupBlockBundle, m_pendingAgentMutation});
    if (!entry)
        return;
    DailyRecommendationRecord record = entry->record;
    // The builder leaves the creation time unset, so it is filled in here before the record is
    // stored.
    record.createdAt = tracker.now();
    tracker.rules().storeDailyRecommendationRecord(record);
    // The record is stored in either case; the event is sent only for proposals that carry
    // details, which a plain group suggestion does not.
    if (entry->eventDetails)
        recordUIActionEvent(u"daily_recommendation_staged"_s, u"pending_review"_s, *entry->eventDetails);
}

} // namespace vesper::agent
