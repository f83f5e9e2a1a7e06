/*
 * Restores a decoded blocking state, evaluates its active blocks once ahead of time, and later
 * hands that result out only while it still holds. The input and the usage that was read are kept
 * beside the result, and both are compared with the caller's own before the result is reused.
 */
#include "tracker/StartRulePass.h"

#include "model/DayBoundary.h"
#include "tracker/UsageDay.h"

namespace vesper::tracker {

StartRulePass makeStartRulePass(DecodedBlockingStateText decoded, Date now,
                                const std::optional<QString>& appBundleIdentifier, const Calendar& calendar,
                                const StoredUsageReader& readUsage)
{
    StartRulePass made;
    made.restored = restoreBlockingState(std::move(decoded.state), now, appBundleIdentifier);
    made.restored.storeRevision = decoded.storeRevision;
    const PersistedBlockingState& state = made.restored.state;
    // What a new rule book holds once it has loaded the state and dropped the rows that ended.
    BlockedRows rows{state.blockedApps, state.blockedWebsites};
    // The ended rows leave this copy alone; the restored state still lists them.
    RuleBook::removeEndedRows(rows, now);
    const int dayStartHour = static_cast<int>(dayBoundarySettingsAt(state.dayBoundarySettings, now).startHour);
    // The input of a tracker that has evaluated nothing yet. It is compared as a whole later, so a
    // value set differently here than by the tracker makes the pass go unused.
    made.input = {.now = now,
                  .evaluateUsageLimits = true,
                  .rules = BlockRules{state.appGroups, state.sessionBlocks, state.recurringBlocks},
                  .rows = std::move(rows),
                  .hardBlockTargets = state.hardBlockTargets,
                  .activeRecurringBlockIDs = {},
                  .lastUsageLimitEvaluationDayStart = std::nullopt,
                  .lastAutomationStatePersistAt = Date::distantPast(),
                  .lockModeEnabled = state.hardBlockSettings.lockModeEnabled,
                  .dayStartHour = dayStartHour,
                  .calendar = calendar,
                  .appBundleIdentifier = appBundleIdentifier};
    TodayUsage usage([&] { return readUsage(usageDayInterval(now, dayStartHour, calendar)); });
    made.pass = evaluateActiveBlocks(made.input, usage);
    if (usage.wasLoaded())
        made.usage = usage.figures();
    return made;
}

std::optional<ActiveBlockEvaluation> passMadeAhead(const StartRulePass& ahead, const ActiveBlockEvaluationInput& input,
                                                   TodayUsage& usage)
{
    if (!(input == ahead.input))
        return std::nullopt;
    // Asking for the figures may read the store, so it comes after the input comparison, and only
    // when the pass had used them.
    if (ahead.usage) {
        const UsagePair& today = usage.figures();
        if (today.appUsage != ahead.usage->appUsage || today.websiteUsage != ahead.usage->websiteUsage)
            return std::nullopt;
    }
    return ahead.pass;
}

} // namespace vesper::tracker
