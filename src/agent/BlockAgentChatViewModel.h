#pragma once

#include "agent/ModelWireFormat.h"
#include "agent/OpenAIResponsesClient.h"
#include "agent/PendingProposals.h"
#include "agent/ToolArguments.h"
#include "agent/ToolDispatch.h"
#include "platform/Date.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vesper {
class AppUsageTracker;
namespace platform {
class Clock;
class InstalledApplications;
} // namespace platform
namespace account {
class AuthSessionManager;
}
} // namespace vesper

namespace vesper::agent {

/// The state of the Block Agent: the transcript the user sees, the history sent to the model, the proposals that
/// wait for the user, and the turn loop that talks to the model and dispatches its tool calls. The two
/// conversations are filled separately and never copied into each other; neither is ever trimmed. Lives on the
/// main thread; views observe `changed()`.
class BlockAgentChatViewModel : public QObject
{
    Q_OBJECT

public:
    /// One line of the transcript.
    struct ChatMessage
    {
        enum class Role { user, assistant, event };

        QUuid id{};
        Role role = Role::assistant;
        QString text{};
        Date timestamp{};

        bool operator==(const ChatMessage&) const = default;
    };

    static inline const QString kWelcomeText =
        QStringLiteral("I can create app groups for you or suggest blocks based on stats.");
    static inline const QString kSafetyLimitText =
        QStringLiteral("I hit a tool-call safety limit. Please try a shorter prompt.");
    static inline const QString kFinishedText = QStringLiteral("I finished processing that.");
    static inline const QString kRequestFailedPrefix = QStringLiteral("OpenAI request failed: ");
    /// The same for a model server other than the hosted OpenAI one.
    static inline const QString kModelRequestFailedPrefix = QStringLiteral("The model request failed: ");
    /// A turn makes at most this many model requests.
    static constexpr int kMaxRequestsPerTurn = 8;

    explicit BlockAgentChatViewModel(const platform::Clock& clock, QObject* parent = nullptr);
    ~BlockAgentChatViewModel() override;

    // Published fields.
    const QList<ChatMessage>& messages() const { return m_messages; }
    const QString& draftMessage() const { return m_draftMessage; }
    void setDraftMessage(const QString& text);
    bool isSending() const { return m_isSending; }
    const std::optional<PendingGroupSuggestion>& pendingGroupSuggestion() const { return m_pendingGroupSuggestion; }
    void setPendingGroupSuggestion(std::optional<PendingGroupSuggestion> suggestion);
    const std::optional<PendingPostGroupBlockChoice>& pendingPostGroupBlockChoice() const
    {
        return m_pendingPostGroupBlockChoice;
    }
    void setPendingPostGroupBlockChoice(std::optional<PendingPostGroupBlockChoice> choice);
    const std::optional<PendingGroupBlockBundle>& pendingGroupBlockBundle() const { return m_pendingGroupBlockBundle; }
    void setPendingGroupBlockBundle(std::optional<PendingGroupBlockBundle> bundle);
    const std::optional<PendingAgentMutation>& pendingAgentMutation() const { return m_pendingAgentMutation; }
    void setPendingAgentMutation(std::optional<PendingAgentMutation> mutation);
    ManualDailyRecommendationKind manualDailyRecommendationKind() const { return m_manualDailyRecommendationKind; }
    void setManualDailyRecommendationKind(ManualDailyRecommendationKind kind);
    bool isDailyRecommendationRunning() const { return m_isDailyRecommendationRunning; }
    void setDailyRecommendationRunning(bool running);

    // Plain fields.
    const std::optional<EditedPendingGroupContext>& pendingEditedGroupContext() const
    {
        return m_pendingEditedGroupContext;
    }
    void setPendingEditedGroupContext(std::optional<EditedPendingGroupContext> context);
    AppUsageTracker* tracker() const { return m_tracker; }
    account::AuthSessionManager* authSession() const;
    /// Attached by the chat view when it is first shown; the account session is held weakly.
    void attach(AppUsageTracker* tracker, account::AuthSessionManager* authSession);
    /// The installed applications the tools scanned for this conversation; nothing before the first scan.
    const std::optional<QList<InstalledDesktopApp>>& installedAppCache() const;
    /// The model history, oldest first.
    const QList<OpenAIChatMessage>& apiMessages() const { return m_apiMessages; }
    SuggestionSource activeSuggestionSource() const { return m_activeSuggestionSource; }
    void setActiveSuggestionSource(SuggestionSource source) { m_activeSuggestionSource = source; }
    const OpenAIResponsesClient& client() const { return m_client; }
    /// Whether the requests reach the hosted OpenAI endpoint, which a failed request's line then names (so by
    /// default); otherwise the line speaks of the model.
    void setHostedModel(bool hosted) { m_hostedModel = hosted; }
    const QString& requestFailedPrefix() const
    {
        return m_hostedModel ? kRequestFailedPrefix : kModelRequestFailedPrefix;
    }
    /// The table the tool calls are dispatched to, and the installed applications its tools search.
    const ToolTable& toolTable() const { return m_toolTable; }
    void setToolTable(ToolTable table, std::shared_ptr<const platform::InstalledApplications> installed = nullptr);

    /// Adds a transcript line, unchanged, stamped now.
    void appendMessage(const QString& text, ChatMessage::Role role);
    /// Tells the model what the user did, with the next request: a system message in the history, after the
    /// system prompt (a chat-completions server gets it as a marked note with the user's next message). Nothing is
    /// shown and nothing is sent now.
    void recordUIActionEvent(const QString& action, const QString& outcome, const QJsonObject& details = {});
    /// Puts the system prompt at the head of a history that is still empty; never rebuilds it.
    void installSystemPromptIfNeeded();

    /// One agent turn for the user's text: requests with the chat tools until the model answers with text, a
    /// result asks for approval, a request fails, or eight requests were made. A failed request leaves the history
    /// as it was before the user's text (the transcript keeps the user's line and the failure under it). Never
    /// throws; every end clears `isSending`.
    QCoro::Task<> runAgentTurn(QString userText, AppUsageTracker& tracker, account::AuthSessionManager& authSession);
    /// Dispatches one call among the offered tools through the tool table, on behalf of the conversation named
    /// by `source`, and puts the proposal it staged, which carries that source, into its slot. Returns the outcome.
    QCoro::Task<ToolOutcome> dispatchToolCall(OpenAIChatToolCall call, AppUsageTracker& tracker,
                                              QList<OpenAIToolDefinition> offeredTools,
                                              SuggestionSource source = SuggestionSource::chat);

    // The daily recommendation, at most one automatic run per recommendation day (DailyRecommendation.cpp).
    /// The settings key that holds the day key of the recommendation day on which the automatic run last started.
    static inline const QString kLastRunDayKey = QStringLiteral("dailyRecommendationLastRunDay");
    /// The start of the one line a failed run writes to standard output.
    static inline const QString kDailyFailurePrefix = QStringLiteral("Daily recommendation failed: ");
    /// Run each time the chat comes on screen: expires stale daily items, then starts the automatic run unless one
    /// runs, a card waits, no account session is attached, or this recommendation day's run has started already.
    void runDailyRecommendationIfNeeded();
    /// While held, an appearance that would start the automatic run only notes it; the release starts it then, as
    /// the appearance would have. The window holds it until its first picture is on screen.
    void setDailyRecommendationHeld(bool held);
    /// Turns the daily records still suggested from before this recommendation day into ignored ones and withdraws
    /// their staged items; records the event "daily_recommendation_expired" when any expired.
    void expireStaleDailyRecommendations();
    /// The start of the recommendation day that holds the moment (04:00 local), in local time.
    static QDateTime recommendationDayStart(const QDateTime& moment);
    /// One daily conversation with the model, at most eight requests with the daily tools, staging at most one
    /// recommendation, which is recorded. `manualKind` is empty for the automatic run; only the automatic run gives
    /// its day back when it fails. Does nothing while a run is under way. Never throws.
    QCoro::Task<> runDailyRecommendation(AppUsageTracker& tracker, account::AuthSessionManager& authSession,
                                         std::optional<ManualDailyRecommendationKind> manualKind = std::nullopt);
    /// Records the first staged item of the daily source (the tracker's block suggestion, then the group
    /// suggestion, the bundle, the change) as the day's recommendation and announces it to the model.
    void stageDailyRecommendation(AppUsageTracker& tracker);

    // The chat panel's actions. Each card action runs at once on the main thread, tells the model through one UI
    // action event and the user through at most one chat line; a daily recommendation's record is resolved too.
    /// Sends the trimmed draft as the user's line and starts a turn that nobody waits for; a new message ends a
    /// pending "Block this group now?" offer.
    void sendMessage();
    /// A block created in the block sheet from a suggestion (or another app-state change): an event for the model
    /// and its summary line. A blank message does nothing.
    void handleAppStateChange(const AgentContextEvent& event);
    /// The group sheet opened on a suggestion saved its group under this name.
    void saveEditedGroupSuggestion(const QString& savedName);
    /// The newest group of the name (trimmed, letter case ignored): latest createdAt, then latest updatedAt, then
    /// the earliest in the tracker's order.
    static std::optional<AppGroup> newestGroup(const QString& name, const AppUsageTracker& tracker);
    void approveGroupSuggestion();
    void editGroupSuggestion();
    void dismissGroupSuggestion();
    void approveBlockSuggestion();
    void editBlockSuggestion();
    void dismissBlockSuggestion();
    void choosePostGroupOneTimeBlock();
    void choosePostGroupRecurringBlock();
    void declinePostGroupBlock();
    void approveGroupBlockBundle();
    void dismissGroupBlockBundle();
    void approveAgentMutation();
    void dismissAgentMutation();

signals:
    /// A published field changed.
    void changed();

private:
    void choosePostGroupBlock(const AgentBlockSuggestion::Kind& kind, const QString& outcome);
    void setSending(bool sending);
    /// Takes a failed turn's messages out of the history, from its user message at `start` on, so that the next
    /// message goes out as though the failed one had not been sent; what the app recorded meanwhile stays.
    void forgetTurn(qsizetype start);
    /// Puts a proposal a tool call staged into its slot, replacing the one there.
    void stageProposal(StagedProposal proposal, AppUsageTracker& tracker);
    /// The failure path of a daily run: the line on standard output and, for the automatic run, the day given back.
    void handleDailyRecommendationFailure(AppUsageTracker& tracker, const QString& description, bool automatic);
    template <typename T> void publish(T& field, T value);

    const platform::Clock& m_clock;
    QList<ChatMessage> m_messages;
    QString m_draftMessage;
    bool m_isSending = false;
    std::optional<PendingGroupSuggestion> m_pendingGroupSuggestion;
    std::optional<PendingPostGroupBlockChoice> m_pendingPostGroupBlockChoice;
    std::optional<PendingGroupBlockBundle> m_pendingGroupBlockBundle;
    std::optional<PendingAgentMutation> m_pendingAgentMutation;
    ManualDailyRecommendationKind m_manualDailyRecommendationKind = ManualDailyRecommendationKind::bedtime;
    bool m_isDailyRecommendationRunning = false;
    bool m_dailyRecommendationHeld = false;
    /// An appearance asked for the automatic run while it was held.
    bool m_dailyRecommendationAskedWhileHeld = false;
    std::optional<EditedPendingGroupContext> m_pendingEditedGroupContext;
    AppUsageTracker* m_tracker = nullptr;
    QPointer<account::AuthSessionManager> m_authSession;
    std::shared_ptr<tools::InstalledAppCache> m_installedApps;
    QList<OpenAIChatMessage> m_apiMessages;
    SuggestionSource m_activeSuggestionSource = SuggestionSource::chat;
    OpenAIResponsesClient m_client;
    bool m_hostedModel = true;
    ToolTable m_toolTable;
};

} // namespace vesper::agent
