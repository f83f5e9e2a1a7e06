// The chat panel's side of the view model: sending a message, the app-state bridge, the edited group's save and
// the actions of the five proposal cards.

#include "agent/BlockAgentChatViewModel.h"

#include "account/AuthSessionManager.h"
#include "agent/AgentEvents.h"
#include "agent/ToolNames.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/Uuid.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/RuleChange.h"

#include <QJsonObject>
#include <QMetaObject>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

using Role = BlockAgentChatViewModel::ChatMessage::Role;
using Outcome = DailyRecommendationRecord::Outcome;

/// A daily recommendation's answer is kept with its record; a suggestion from the chat has none.
void recordDailyOutcome(AppUsageTracker* tracker, SuggestionSource source, const QUuid& id, Outcome outcome)
{
    // A null tracker is tolerated here because some callers, such as dismissGroupSuggestion, do
    // not check m_tracker first. The card is then still dismissed, just without a daily record.
    if (tracker && source == SuggestionSource::dailyRecommendation)
        tracker->rules().recordRecommendationOutcome(id, outcome);
}

/// The name between typographic quotation marks, as the chat lines show it.
QString quoted(const QString& name)
{
    return u"\u201C"_s + name + u"\u201D"_s;
}

/// The refusal's text, or the action's own when the refusal gave none.
QString refusalText(const RuleChange& change, const QString& fallback)
{
    // The fallback is used only when no message is present. Callers pass a sentence that names
    // their own action, so the user still reads something specific.
    return change.refusalMessage().value_or(fallback);
}

// What every card answers with, whatever it proposed: the daily record, the event for the model and the chat line.

/// A proposal carried out: its daily record is accepted and the model told; the caller writes the line.
void reportAccepted(BlockAgentChatViewModel& model, SuggestionSource source, const QUuid& id, const QString& action,
                    const QJsonObject& details)
{
    // The view model's tracker is read again here instead of being passed in. For a chat
    // suggestion this line writes nothing, and the event below is still recorded.
    recordDailyOutcome(model.tracker(), source, id, Outcome::accepted);
    model.recordUIActionEvent(action, u"success"_s, details);
}

/// A proposal the rules refused: the model hears why and the user reads it; the card stays.
void reportRefused(BlockAgentChatViewModel& model, const QString& action, const QUuid& id, const QString& groupName,
                   const QString& message)
{
    qCDebug(logging::agent).noquote() << action << "refused:" << message;
    // The same message goes into the event and the chat line, so the model and the user are given
    // the same reason. No daily outcome is written on this path, which leaves the recommendation
    // unanswered.
    model.recordUIActionEvent(
        action, u"failure"_s,
        {{u"suggestion_id"_s, uuidText(id)}, {u"group_name"_s, groupName}, {u"error"_s, message}});
    model.appendMessage(message, Role::assistant);
}

/// A proposal the user dismissed: its daily record is rejected, the model told, `clear` takes the card away and the
/// line says so.
template <typename Clear>
void reportDismissed(BlockAgentChatViewModel& model, SuggestionSource source, const QUuid& id, const QString& action,
                     const QJsonObject& details, Clear clear, const QString& line)
{
    // The outcome and the event come before clear() because id and details describe the card that
    // clear() removes. Callers also pass values from a local copy, so these references do not
    // point into the state being reset.
    recordDailyOutcome(model.tracker(), source, id, Outcome::rejected);
    model.recordUIActionEvent(action, u"dismissed"_s, details);
    clear();
    model.appendMessage(line, Role::event);
}

} // namespace

// Checks the draft and the services, retires an unanswered post-group choice, shows the user's
// line and then queues the agent turn. The order matters: an early return leaves the draft in
// place, so the text is not lost when the tracker or the session is missing.
void BlockAgentChatViewModel::sendMessage()
{
    // The trimmed text is kept in a local because the draft is emptied further down, while the
    // chat line and the queued turn still need it. A draft of spaces trims to nothing and is
    // ignored without a message.
    const QString text = m_draftMessage.trimmed();
    if (text.isEmpty() || m_isSending)
        return;
    if (!m_tracker) {
        appendMessage(u"Tracker is unavailable in this view."_s, Role::assistant);
        return;
    }
    if (!m_authSession) {
        appendMessage(u"Your account session is unavailable. Please sign in again."_s, Role::assistant);
        return;
    }
    setDraftMessage(QString());
    // Typing a message instead of answering the post-group card counts as an answer. The choice is
    // copied out, reported as superseded and cleared before the user's line is appended, so the
    // card is not left open beside the new turn.
    if (const std::optional<PendingPostGroupBlockChoice> choice = m_pendingPostGroupBlockChoice) {
        recordUIActionEvent(u"post_group_block_choice"_s, u"superseded_by_message"_s,
                            {{u"group_id"_s, uuidText(choice->groupID)}, {u"group_name"_s, choice->groupName}});
        setPendingPostGroupBlockChoice(std::nullopt);
    }
    appendMessage(text, Role::user);
    // The turn is a task of its own that nobody waits for; it starts once this call has returned.
    const QPointer<BlockAgentChatViewModel> self(this);
    // The session is held through a QPointer because it may be destroyed between this call and the
    // queued one. The pointer then reads as null and the turn is not started.
    const QPointer<account::AuthSessionManager> session = m_authSession;
    AppUsageTracker* tracker = m_tracker;
    // The queued connection posts the lambda to this object's event loop even when the caller is
    // already on its thread. The text is captured by value, since the local is gone by the time
    // the lambda runs.
    QMetaObject::invokeMethod(
        this,
        [self, session, tracker, text] {
            if (self && session)
                self->runAgentTurn(text, *tracker, *session);
        },
        Qt::QueuedConnection);
}

// Passes an app event on in two forms: the model's event carries the trimmed message itself, while
// the chat shows what blockEventSummary makes of it. A blank message produces neither.
void BlockAgentChatViewModel::handleAppStateChange(const AgentContextEvent& event)
{
    const QString message = event.message.trimmed();
    if (message.isEmpty())
        return;
    recordUIActionEvent(u"app_state_change"_s, u"success"_s, {{u"event"_s, message}});
    appendMessage(blockEventSummary(message), Role::event);
}

// Finishes the path that editGroupSuggestion opened. It creates no group itself: it expects the
// group to be saved already, reports the outcome under the original suggestion's id, and offers a
// block for the group if it can be found by name.
void BlockAgentChatViewModel::saveEditedGroupSuggestion(const QString& savedName)
{
    if (!m_tracker || !m_pendingEditedGroupContext)
        return;
    const QString name = savedName.trimmed();
    // A blank name returns with the edit context still in place, so a later call with a real name
    // can still complete the suggestion.
    if (name.isEmpty())
        return;
    // The context is copied before use and cleared at the end. Once it is cleared, a second call
    // stops at the first check and does not report the same suggestion twice.
    const EditedPendingGroupContext context = *m_pendingEditedGroupContext;
    recordDailyOutcome(m_tracker, context.source, context.suggestionID, Outcome::accepted);
    recordUIActionEvent(u"create_group"_s, u"success"_s,
                        {{u"suggestion_id"_s, uuidText(context.suggestionID)},
                         {u"group_name"_s, name},
                         {u"edited_before_save"_s, true}});
    appendMessage(u"Created "_s + quoted(name) + u" with your changes."_s, Role::event);
    // The lookup uses the name as saved, which may differ from the suggested one. If no group
    // matches, the success line stands but no post-group choice is offered.
    if (const std::optional<AppGroup> group = newestGroup(name, *m_tracker))
        setPendingPostGroupBlockChoice(
            PendingPostGroupBlockChoice{.id = QUuid::createUuid(), .groupID = group->id, .groupName = group->name});
    setPendingEditedGroupContext(std::nullopt);
}

// Finds a group by name when the caller has no id for it, as after createAppGroup, whose result is
// used here only for success and refusal text. It returns a copy, so the result does not depend on
// the tracker's list staying unchanged.
std::optional<AppGroup> BlockAgentChatViewModel::newestGroup(const QString& name, const AppUsageTracker& tracker)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    std::optional<AppGroup> newest;
    for (const AppGroup& group : tracker.appGroups()) {
        // Only the wanted name is trimmed, and case is ignored: " Games " finds a group called
        // "games".
        if (group.name.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // The later creation time wins, and the update time decides between equal creation times.
        // With two groups created at 10:00 and updated at 10:05 and 10:07, the second is returned.
        // If both times are equal, the one listed first is kept.
        if (!newest || group.createdAt > newest->createdAt ||
            (group.createdAt == newest->createdAt && group.updatedAt > newest->updatedAt))
            newest = group;
    }
    return newest;
}

// Group suggestion.

void BlockAgentChatViewModel::approveGroupSuggestion()
{
    if (!m_tracker || !m_pendingGroupSuggestion)
        return;
    // A copy is needed because the pending suggestion is reset at the end, and its fields are used
    // in the rule call, the event and the chat line before that.
    const PendingGroupSuggestion suggestion = *m_pendingGroupSuggestion;
    const RuleChange change =
        m_tracker->rules().createAppGroup(suggestion.name, suggestion.appTargets, suggestion.websiteHosts,
                                          suggestion.websiteKeywords, suggestion.blocksAdultSites);
    if (change) {
        // The new group's id is needed for the follow-up choice, so the group is looked up by
        // name. A failed lookup does not turn the creation into a failure; it only means that no
        // choice is offered.
        const std::optional<AppGroup> created = newestGroup(suggestion.name, *m_tracker);
        reportAccepted(*this, suggestion.source, suggestion.id, u"create_group"_s,
                       {{u"suggestion_id"_s, uuidText(suggestion.id)},
                        {u"group_name"_s, suggestion.name},
                        {u"edited_before_save"_s, false}});
        appendMessage(u"Created "_s + quoted(suggestion.name) + u"."_s, Role::event);
        if (created)
            setPendingPostGroupBlockChoice(PendingPostGroupBlockChoice{
                .id = QUuid::createUuid(), .groupID = created->id, .groupName = created->name});
    } else {
        reportRefused(*this, u"create_group"_s, suggestion.id, suggestion.name,
                      refusalText(change, u"Could not create that group."_s));
    }
    setPendingEditedGroupContext(std::nullopt);
    setPendingGroupSuggestion(std::nullopt);
}

// Hands the suggestion over to the editor. No daily outcome is written yet, because the user has
// not decided; saveEditedGroupSuggestion records the acceptance once a name has been saved.
void BlockAgentChatViewModel::editGroupSuggestion()
{
    if (!m_pendingGroupSuggestion)
        return;
    const PendingGroupSuggestion suggestion = *m_pendingGroupSuggestion;
    // The context keeps just the id and the source, which is what links the later save to this
    // proposal. It is taken from the local copy, so clearing the suggestion below does not affect
    // it.
    setPendingEditedGroupContext(EditedPendingGroupContext{.suggestionID = suggestion.id, .source = suggestion.source});
    recordUIActionEvent(u"edit_group_suggestion"_s, u"editor_opened"_s,
                        {{u"suggestion_id"_s, uuidText(suggestion.id)}, {u"group_name"_s, suggestion.name}});
    setPendingGroupSuggestion(std::nullopt);
}

void BlockAgentChatViewModel::dismissGroupSuggestion()
{
    if (!m_pendingGroupSuggestion)
        return;
    const PendingGroupSuggestion suggestion = *m_pendingGroupSuggestion;
    reportDismissed(
        *this, suggestion.source, suggestion.id, u"create_group"_s,
        {{u"suggestion_id"_s, uuidText(suggestion.id)}, {u"group_name"_s, suggestion.name}},
        [this] {
            // The edit context is dropped together with the card. Otherwise a later
            // saveEditedGroupSuggestion could still report an acceptance for an earlier
            // suggestion.
            setPendingEditedGroupContext(std::nullopt);
            setPendingGroupSuggestion(std::nullopt);
        },
        u"Group suggestion dismissed."_s);
}

// Block suggestion.

namespace {

/// How a staged block is made, described and announced.
struct BlockApproval
{
    // Whether this holds a value decides which rule approveBlockSuggestion calls: a session block
    // when it is set, a recurring block when it is empty. For a one-time block the condition below
    // keeps its default and is not read.
    std::optional<double> oneTimeSeconds{};
    RecurringBlock::Condition condition{};
    QString configuration{};
    QString blockType{};
    QString successLine{};
    QString failureFallback{};
};

// Turns a staged suggestion into what approval needs without touching the tracker. Both outcome
// texts are prepared here, so approveBlockSuggestion does not have to look at the kind again.
BlockApproval blockApproval(const AgentBlockSuggestion& suggestion)
{
    const AgentBlockSuggestion::Kind& kind = suggestion.kind;
    const QString group = quoted(suggestion.groupName);
    switch (kind.which()) {
    case AgentBlockSuggestion::Kind::Case::oneTime:
        // The rules take seconds, so 25 minutes becomes 1500.0. In the success line, arg() fills
        // in the number before the group name is joined on, so a name that itself contains "%1" is
        // left as it is.
        return {.oneTimeSeconds = static_cast<double>(kind.durationMinutes()) * 60.0,
                .configuration = u"duration_minutes=%1"_s.arg(kind.durationMinutes()),
                .blockType = u"one_time"_s,
                .successLine = u"Started a %1-minute block on "_s.arg(kind.durationMinutes()) + group + u"."_s,
                .failureFallback = u"Could not start that block."_s};
    case AgentBlockSuggestion::Kind::Case::recurringScheduled:
        // Minutes of the day run from 0 to 1439, which is 23:59. The clamp pulls outside values to
        // the nearest end: 1500 becomes 1439 and -5 becomes 0. A start later than the end is
        // passed on unchanged.
        return {.condition = RecurringBlock::Condition::scheduled(
                    {.startMinuteOfDay = std::clamp<qint64>(kind.startMinuteOfDay(), 0, 1439),
                     .endMinuteOfDay = std::clamp<qint64>(kind.endMinuteOfDay(), 0, 1439)}),
                .configuration =
                    u"condition=scheduled start_minute_of_day=%1 end_minute_of_day=%2"_s.arg(kind.startMinuteOfDay())
                        .arg(kind.endMinuteOfDay()),
                .blockType = u"recurring"_s,
                .successLine = u"Created a recurring block on "_s + group + u"."_s,
                .failureFallback = u"Could not create that recurring block."_s};
    case AgentBlockSuggestion::Kind::Case::recurringUsageLimit:
        return {.condition = RecurringBlock::Condition::usageLimit(kind.minutesPerDay()),
                .configuration = u"condition=usage_limit minutes_per_day=%1"_s.arg(kind.minutesPerDay()),
                .blockType = u"recurring"_s,
                .successLine = u"Created a %1-minute daily limit on "_s.arg(kind.minutesPerDay()) + group + u"."_s,
                .failureFallback = u"Could not create that daily limit."_s};
    case AgentBlockSuggestion::Kind::Case::recurringAlways:
        // The always-on case leaves the switch to reach the return below, which also gives the
        // function a result on every path. A new kind without its own case would end up there too
        // and be made always-on.
        break;
    }
    return {.condition = RecurringBlock::Condition::always(),
            .configuration = u"condition=always"_s,
            .blockType = u"recurring"_s,
            .successLine = u"Created an always-on recurring block on "_s + group + u"."_s,
            .failureFallback = u"Could not create that recurring block."_s};
}

} // namespace

// Carries out the block card. This proposal is kept on the tracker, not in the view model, so the
// tracker must exist before the card can even be looked up, and the check relies on that order.
void BlockAgentChatViewModel::approveBlockSuggestion()
{
    if (!m_tracker || !m_tracker->pendingAgentBlockSuggestion())
        return;
    // The suggestion is copied because its strings and ids are still needed after the rule call,
    // and the tracker's own copy is reset further down.
    const AgentBlockSuggestion suggestion = *m_tracker->pendingAgentBlockSuggestion();
    const BlockApproval approval = blockApproval(suggestion);
    const RuleChange created = approval.oneTimeSeconds
                                   ? m_tracker->rules().startSessionBlock(suggestion.groupID, *approval.oneTimeSeconds,
                                                                          suggestion.strictMode, 0, 0)
                                   : m_tracker->rules().createRecurringBlock(suggestion.groupID, approval.condition,
                                                                             suggestion.strictMode, 0, 0);
    if (!created) {
        // The return below skips the reset, so a refused block stays staged and the user can
        // approve it again, edit it or dismiss it.
        reportRefused(*this, u"create_block"_s, suggestion.id, suggestion.groupName,
                      refusalText(created, approval.failureFallback));
        return;
    }
    reportAccepted(*this, suggestion.source, suggestion.id, u"create_block"_s,
                   {{u"suggestion_id"_s, uuidText(suggestion.id)},
                    {u"group_id"_s, uuidText(suggestion.groupID)},
                    {u"group_name"_s, suggestion.groupName},
                    {u"block_type"_s, approval.blockType},
                    {u"strict_mode"_s, suggestion.strictMode},
                    {u"configuration"_s, approval.configuration}});
    m_tracker->setPendingAgentBlockSuggestion(std::nullopt);
    appendMessage(approval.successLine, Role::event);
}

void BlockAgentChatViewModel::editBlockSuggestion()
{
    if (!m_tracker || !m_tracker->pendingAgentBlockSuggestion())
        return;
    // A reference is enough here because the suggestion is neither cleared nor replaced. Editing
    // reports that the editor opened and leaves the block staged, unlike editGroupSuggestion,
    // which removes its card.
    const AgentBlockSuggestion& suggestion = *m_tracker->pendingAgentBlockSuggestion();
    recordUIActionEvent(u"edit_block_suggestion"_s, u"editor_opened"_s,
                        {{u"suggestion_id"_s, uuidText(suggestion.id)}, {u"group_name"_s, suggestion.groupName}});
}

void BlockAgentChatViewModel::dismissBlockSuggestion()
{
    if (!m_tracker || !m_tracker->pendingAgentBlockSuggestion())
        return;
    const AgentBlockSuggestion suggestion = *m_tracker->pendingAgentBlockSuggestion();
    reportDismissed(
        *this, suggestion.source, suggestion.id, u"create_block"_s,
        {{u"suggestion_id"_s, uuidText(suggestion.id)}, {u"group_name"_s, suggestion.groupName}},
        [this] { m_tracker->setPendingAgentBlockSuggestion(std::nullopt); }, u"Block suggestion dismissed."_s);
}

// Post-group choice.

void BlockAgentChatViewModel::choosePostGroupOneTimeBlock()
{
    // Stages 60 minutes as the starting proposal. If the user approves it unchanged, blockApproval
    // turns it into 3600.0 seconds.
    choosePostGroupBlock(AgentBlockSuggestion::Kind::oneTime(60), u"one_time_selected"_s);
}

void BlockAgentChatViewModel::choosePostGroupRecurringBlock()
{
    // The window is given in minutes of the day: 540 is 9 * 60, or 09:00, and 1020 is 17 * 60, or
    // 17:00.
    choosePostGroupBlock(AgentBlockSuggestion::Kind::recurringScheduled(540, 1020), u"recurring_selected"_s);
}

// Shared by both choices. It starts no block: it replaces the choice with a staged block
// suggestion, which still has to go through approveBlockSuggestion. The group's id and name come
// from the choice, so no new lookup by name is needed.
void BlockAgentChatViewModel::choosePostGroupBlock(const AgentBlockSuggestion::Kind& kind, const QString& outcome)
{
    if (!m_tracker || !m_pendingPostGroupBlockChoice)
        return;
    const PendingPostGroupBlockChoice choice = *m_pendingPostGroupBlockChoice;
    // Marking the source as chat means that later approval or dismissal writes no daily outcome.
    // The suggestion also gets a new id, separate from the choice's own. Setting it replaces
    // whatever block was staged before.
    m_tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                   .groupID = choice.groupID,
                                                                   .groupName = choice.groupName,
                                                                   .strictMode = false,
                                                                   .kind = kind,
                                                                   .createdAt = m_clock.now(),
                                                                   .source = SuggestionSource::chat});
    recordUIActionEvent(u"post_group_block_choice"_s, outcome,
                        {{u"group_id"_s, uuidText(choice.groupID)}, {u"group_name"_s, choice.groupName}});
    // The choice is cleared last, so the event above is recorded while the card is still pending.
    // A second click then finds no choice and does nothing.
    setPendingPostGroupBlockChoice(std::nullopt);
}

// Leaves the group as it is and closes the choice. No tracker is needed because no rule changes,
// and no daily outcome is written, since the group's own outcome was handled when it was created.
void BlockAgentChatViewModel::declinePostGroupBlock()
{
    if (!m_pendingPostGroupBlockChoice)
        return;
    const PendingPostGroupBlockChoice choice = *m_pendingPostGroupBlockChoice;
    recordUIActionEvent(u"post_group_block_choice"_s, u"not_now"_s,
                        {{u"group_id"_s, uuidText(choice.groupID)}, {u"group_name"_s, choice.groupName}});
    setPendingPostGroupBlockChoice(std::nullopt);
    appendMessage(u"No block created."_s, Role::event);
}

// Group-and-block bundle.

namespace {

/// The reason the bundle's block cannot be made, checked before anything is created.
std::optional<QString> bundleBlockRefusal(const PendingGroupBlockBundle::BlockKind& kind)
{
    // Zero or negative minutes are refused: 0 gives 0 seconds, while 1 gives 60 and passes. The
    // dereference requires a one-time kind to hold a duration.
    if (kind.isOneTime())
        return *kind.oneTimeDurationMinutes * 60 >= 1
                   ? std::nullopt
                   : std::optional<QString>(u"Block duration must be greater than zero."_s);
    // Recurring bundles are checked through recurringConditionRefusal, whose message is passed on.
    // An empty result means that no objection was found in advance; createRecurringBlock can still
    // refuse later.
    if (const std::optional<Refusal> refusal = recurringConditionRefusal(kind.recurringCondition))
        return refusal->message;
    return std::nullopt;
}

} // namespace

// Makes the group and its block as one step for the user: check the block, create the group, find
// its id, create the block, and delete the group again if the block is refused. The card is
// cleared only at the very end, so every failure leaves it open.
void BlockAgentChatViewModel::approveGroupBlockBundle()
{
    if (!m_tracker || !m_pendingGroupBlockBundle)
        return;
    const PendingGroupBlockBundle bundle = *m_pendingGroupBlockBundle;
    AppUsageTracker& tracker = *m_tracker;
    const QString fallback = u"Could not create the recommendation."_s;
    // The failure paths share this helper, so they report the same action and id. It captures by
    // reference, which is fine as long as it is called only while this function runs.
    const auto fail = [&](const QString& message) {
        reportRefused(*this, u"create_group_with_block"_s, bundle.id, bundle.name, message);
    };

    if (const std::optional<QString> refusal = bundleBlockRefusal(bundle.blockKind)) {
        // No rule has been called at this point, so the error banner is set by hand.
        tracker.setErrorMessage(*refusal);
        fail(*refusal);
        return;
    }
    if (const RuleChange group = tracker.rules().createAppGroup(bundle.name, bundle.appTargets, bundle.websiteHosts,
                                                                bundle.websiteKeywords, bundle.blocksAdultSites);
        !group) {
        fail(refusalText(group, fallback));
        return;
    }
    // Group names are unique whatever their case: the newest of the name is the one just made.
    const std::optional<AppGroup> created = newestGroup(bundle.name, tracker);
    // Both ways of creating a block need the group's id. Without one there is nothing to attach
    // the block to, so the approval ends here with the general message.
    const std::optional<QUuid> groupID = created ? std::optional(created->id) : std::nullopt;
    if (!groupID) {
        fail(fallback);
        return;
    }
    const RuleChange blockCreated =
        bundle.blockKind.isOneTime()
            ? tracker.rules().startSessionBlock(*groupID,
                                                static_cast<double>(*bundle.blockKind.oneTimeDurationMinutes) * 60.0,
                                                bundle.strictMode, 0, 0)
            : tracker.rules().createRecurringBlock(*groupID, bundle.blockKind.recurringCondition, bundle.strictMode, 0,
                                                   0);
    // The refusal text comes from blockCreated, not from the deletion that follows, so the user
    // reads why the block failed.
    if (!blockCreated) {
        // No group is left without the block that came with it; the banner keeps what the refusal put there.
        const std::optional<QString> banner = tracker.errorMessage();
        tracker.rules().deleteAppGroup(*groupID);
        tracker.setErrorMessage(banner);
        fail(refusalText(blockCreated, fallback));
        return;
    }
    reportAccepted(*this, bundle.source, bundle.id, u"create_group_with_block"_s,
                   {{u"suggestion_id"_s, uuidText(bundle.id)},
                    {u"group_name"_s, bundle.name},
                    {u"recommendation_message"_s, bundle.recommendationMessage.value_or(QString())},
                    {u"strict_mode"_s, bundle.strictMode}});
    // The parentheses around the choice of ending are required: + binds tighter than ?:, so
    // without them the joined text would become the condition.
    appendMessage(u"Created "_s + quoted(bundle.name) +
                      (bundle.blockKind.isOneTime() ? u" and its one-time block."_s : u" and its recurring block."_s),
                  Role::event);
    setPendingGroupBlockBundle(std::nullopt);
}

// Works without a tracker, since dismissing a bundle creates and deletes nothing. The daily source
// changes the closing line as well as the record that reportDismissed writes.
void BlockAgentChatViewModel::dismissGroupBlockBundle()
{
    if (!m_pendingGroupBlockBundle)
        return;
    const PendingGroupBlockBundle bundle = *m_pendingGroupBlockBundle;
    const bool daily = bundle.source == SuggestionSource::dailyRecommendation;
    reportDismissed(
        *this, bundle.source, bundle.id, u"create_group_with_block"_s,
        {{u"suggestion_id"_s, uuidText(bundle.id)}, {u"group_name"_s, bundle.name}},
        [this] { setPendingGroupBlockBundle(std::nullopt); },
        daily ? u"Recommendation dismissed."_s : u"Group and block suggestion dismissed."_s);
}

// Pending change.

namespace {

/// What applying a change came to: its action, whether it took, and the line that says so.
struct MutationResult
{
    // This name goes into the event for the model, so it differs by kind of change, and the same
    // text serves both the event and the chat.
    QString action{};
    bool success = false;
    QString text{};
};

// Runs the one rule call that fits the kind held by the variant and reduces the answer to a
// MutationResult. It reports nothing itself; approveAgentMutation does that for success and
// failure alike.
MutationResult applyMutation(AppUsageTracker& tracker, const PendingAgentMutation::Kind& kind)
{
    // Success is passed separately from the change because the two can differ, as they do for
    // deletion. Elsewhere the change is passed twice, once converted to bool and once for its
    // refusal text.
    const auto fromChange = [](QString action, bool success, const RuleChange& change, QString successText,
                               const QString& fallback) {
        return MutationResult{.action = std::move(action),
                              .success = success,
                              .text = success ? std::move(successText) : refusalText(change, fallback)};
    };
    if (const auto* update = std::get_if<MutationUpdateGroup>(&kind)) {
        const RuleChange change =
            tracker.rules().updateAppGroup(update->groupID, update->name, update->appTargets, update->websiteHosts,
                                           update->websiteKeywords, update->blocksAdultSites);
        return fromChange(toolnames::kUpdateGroup, change, change, u"Updated the group."_s,
                          u"Could not update that group."_s);
    }
    if (const auto* deletion = std::get_if<MutationDeleteGroup>(&kind)) {
        const RuleChange change = tracker.rules().deleteAppGroup(deletion->groupID);
        // Deletion is judged by whether the group is still listed afterwards, not by the rule's
        // answer. A group that was already gone therefore counts as deleted, even if the call was
        // refused.
        const bool gone = !findGroup(tracker.appGroups(), deletion->groupID);
        return fromChange(toolnames::kDeleteGroup, gone, change, u"Deleted "_s + quoted(deletion->groupName) + u"."_s,
                          u"Could not delete \""_s + deletion->groupName + u"\"."_s);
    }
    if (const auto* oneTime = std::get_if<MutationEditOneTimeBlock>(&kind)) {
        const RuleChange change = tracker.rules().updateSessionBlockDuration(
            oneTime->blockID, static_cast<double>(oneTime->durationMinutes) * 60.0);
        return fromChange(u"edit_one_time_block"_s, change, change, u"Updated the one-time block."_s,
                          u"Could not edit that block."_s);
    }
    // The kinds above have returned by now, so the recurring edit is what remains. If the variant
    // gains another alternative without a branch above, std::get throws std::bad_variant_access
    // here.
    const auto& recurring = std::get<MutationEditRecurringBlock>(kind);
    // Checking first gives the user a precise reason when the block was removed while the card was
    // waiting, instead of the general text used below.
    if (!findRecurringBlock(tracker.recurringBlocks(), recurring.blockID))
        return {.action = u"edit_recurring_block"_s,
                .success = false,
                .text = u"Could not edit that block because it no longer exists."_s};
    const RuleChange change = tracker.rules().updateRecurringBlock(
        recurring.blockID, recurring.groupID, recurring.condition, recurring.strictMode, recurring.breakDurationMinutes,
        recurring.breakLimitCount);
    return fromChange(u"edit_recurring_block"_s, change, change, u"Updated the recurring block."_s,
                      u"Could not edit that block."_s);
}

} // namespace

// Applies the pending change and reports it with one event and one line. Unlike the block and
// bundle cards, this one closes on failure too, so trying again takes a new proposal.
void BlockAgentChatViewModel::approveAgentMutation()
{
    if (!m_tracker || !m_pendingAgentMutation)
        return;
    const PendingAgentMutation mutation = *m_pendingAgentMutation;
    const MutationResult result = applyMutation(*m_tracker, mutation.kind);
    if (!result.success)
        qCDebug(logging::agent).noquote() << result.action << "refused:" << result.text;
    recordUIActionEvent(
        result.action, result.success ? u"success"_s : u"failure"_s,
        {{u"mutation_id"_s, uuidText(mutation.id)}, {u"title"_s, mutation.title}, {u"result"_s, result.text}});
    // A daily recommendation that could not be applied is recorded as rejected, although the user
    // approved it, because the card is removed and cannot be answered again.
    recordDailyOutcome(m_tracker, mutation.source, mutation.id, result.success ? Outcome::accepted : Outcome::rejected);
    appendMessage(result.text, result.success ? Role::event : Role::assistant);
    setPendingAgentMutation(std::nullopt);
}

void BlockAgentChatViewModel::dismissAgentMutation()
{
    if (!m_pendingAgentMutation)
        return;
    const PendingAgentMutation mutation = *m_pendingAgentMutation;
    // The event's action is the general "pending_mutation", because the change was not applied and
    // applyMutation, which supplies the specific names, has not run.
    reportDismissed(
        *this, mutation.source, mutation.id, u"pending_mutation"_s,
        {{u"mutation_id"_s, uuidText(mutation.id)}, {u"title"_s, mutation.title}},
        [this] { setPendingAgentMutation(std::nullopt); }, u"Change dismissed."_s);
}

} // namespace vesper::agent
