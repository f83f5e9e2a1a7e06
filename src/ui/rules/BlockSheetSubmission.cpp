/*
 * Carries out a block sheet submission against the tracker's rules. The rule operation comes
 * first, and a refusal returns before anything else is written. Only after acceptance are
 * durations stored, the suggestion's outcome recorded and the pending suggestion cleared, in that
 * order.
 */
#include "ui/rules/BlockSheetSubmission.h"

#include "agent/AgentEvents.h"
#include "tracker/AppUsageTracker.h"
#include "ui/rules/BlockSheetDurations.h"

namespace vesper::ui {

namespace {

// Called only once the rule operation has succeeded, so a refused submission leaves no outcome or
// agent event behind.
void recordSuggestionOutcome(AppUsageTracker& tracker, const BlockSubmission& submission)
{
    const std::optional<AgentBlockSuggestion>& suggestion = submission.suggestion;
    if (!suggestion)
        return;
    // Only a daily recommendation gets an accepted outcome; a suggestion from another source still
    // reaches the agent event below.
    if (suggestion->source == AgentBlockSuggestion::Source::dailyRecommendation)
        tracker.rules().recordRecommendationOutcome(suggestion->id, DailyRecommendationRecord::Outcome::accepted);
    // Pairs the submitted values with the suggested kind, since the two can differ. The optional
    // one-time minutes tell the cases apart: a one-time block also carries a condition, which is
    // just the default.
    const agent::CreatedBlockReport report{
        .suggestionID = suggestion->id,
        .groupID = submission.groupID,
        // The submitted group's name, "Deleted Group" once it is gone.
        .groupName = tracker.rules().groupName(submission.groupID),
        .strictMode = submission.breaks.strictMode,
        .submitted = {.oneTimeDurationMinutes = submission.oneTimeMinutes,
                      .condition = submission.condition,
                      .breakMinutes = submission.breaks.breakDurationMinutes,
                      .breakLimit = submission.breaks.breakLimitCount},
        .suggestedKind = suggestion->kind,
    };
    tracker.rules().recordAgentContextEvent(agent::uiBlockCreatedText(report));
}

} // namespace

bool submitBlock(AppUsageTracker& tracker, const BlockSubmission& submission)
{
    const BlockBreakSettings& breaks = submission.breaks;
    // The presence of minutes alone selects the one-time path; the condition and any editing id
    // are then not used for the operation.
    if (submission.oneTimeMinutes) {
        const qint64 minutes = *submission.oneTimeMinutes;
        // Within 1...1440 minutes, so the product cannot overflow.
        const qint64 seconds = minutes * 60;
        // The session length is passed in seconds, so 90 minutes become 5400, while the break
        // duration stays in minutes.
        if (!tracker.rules().startSessionBlock(submission.groupID, static_cast<double>(seconds), breaks.strictMode,
                                               breaks.breakDurationMinutes, breaks.breakLimitCount))
            return false;
        storeLastOneTimeDuration(tracker.keyValueStore(), minutes);
        rememberCustomDuration(tracker.keyValueStore(), minutes, kRecentOneTimeDurationsKey);
    } else {
        // An editing id updates that rule in place; without one a new rule is created from the
        // same values.
        const bool accepted =
            submission.editingRuleID
                ? tracker.rules().updateRecurringBlock(*submission.editingRuleID, submission.groupID,
                                                       submission.condition, breaks.strictMode,
                                                       breaks.breakDurationMinutes, breaks.breakLimitCount)
                : tracker.rules().createRecurringBlock(submission.groupID, submission.condition, breaks.strictMode,
                                                       breaks.breakDurationMinutes, breaks.breakLimitCount);
        if (!accepted)
            return false;
        // Only this kind of condition has minutes to remember, and they go under a separate key so
        // that limits do not mix with one-time durations.
        if (submission.condition.kind() == RecurringBlock::Condition::Kind::usageLimit)
            rememberCustomDuration(tracker.keyValueStore(), submission.condition.minutesPerDay(),
                                   kRecentUsageLimitDurationsKey);
    }
    recordSuggestionOutcome(tracker, submission);
    // Cleared even when the submission carried no suggestion.
    tracker.setPendingAgentBlockSuggestion(std::nullopt);
    return true;
}

} // namespace vesper::ui
