#include "blocking/rules/QuietPeriods.h"

#include "blocking/rules/RecurringActivity.h"
#include "model/DayBoundary.h"

#include <algorithm>
#include <cmath>

namespace vesper {

namespace {

/// Where the local minutes of the day stand at an instant, to find when a window's minute next begins.
struct LocalMinutes
{
    LocalMinutes(Date now, const Calendar& calendar)
        : minuteOfDay(calendar.minuteOfDay(now)),
          // Local offsets are whole minutes, so local minutes begin where minutes since 1970 do.
          minuteStart(std::floor(now.secondsSince1970() / 60) * 60)
    {
        // The minutes run on evenly until the offset next changes; there everything is worked out again.
        const QTimeZone::OffsetData transition = calendar.timeZone().nextTransition(now.toDateTime());
        if (transition.atUtc.isValid())
            offsetChange = Date::fromDateTime(transition.atUtc);
    }

    /// The first instant after now at which the local minute of the day is this one.
    Date nextStartOf(qint64 minute) const
    {
        qint64 ahead = ((minute - minuteOfDay) % 1440 + 1440) % 1440;
        if (ahead == 0)
            ahead = 1440;
        const Date start(minuteStart + double(ahead) * 60);
        return offsetChange ? std::min(start, *offsetChange) : start;
    }

    int minuteOfDay;
    double minuteStart;
    std::optional<Date> offsetChange;
};

} // namespace

Date nextEvaluationChange(const BlockRules& rules, Date now, int dayStartHour, const Calendar& calendar)
{
    Date next = usageDayInterval(now, dayStartHour, calendar).end;
    const auto consider = [&](const std::optional<Date>& instant) {
        if (instant && *instant > now && *instant < next)
            next = *instant;
    };
    std::optional<LocalMinutes> minutes;
    for (const SessionBlock& block : rules.sessionBlocks) {
        consider(block.blockedUntil);
        consider(block.activeBreakUntil);
        consider(queuedStrictUnlockDate(block));
    }
    for (const RecurringBlock& rule : rules.recurringBlocks) {
        consider(rule.temporaryDisableUntil);
        consider(rule.activeBreakUntil);
        consider(queuedStrictUnlockDate(rule, now, calendar));
        // A window holds or not by the local minute of the day, which it tests only against its two ends.
        if (rule.condition.kind() == RecurringBlock::Condition::Kind::scheduled) {
            if (!minutes)
                minutes.emplace(now, calendar);
            consider(minutes->nextStartOf(rule.condition.window().startMinuteOfDay));
            consider(minutes->nextStartOf(rule.condition.window().endMinuteOfDay));
        }
    }
    return next;
}

bool isQuietPass(const ActiveBlockEvaluationInput& input, const ActiveBlockEvaluation& pass,
                 const QList<ActiveBlockEntry>& publishedEntries)
{
    return !pass.strictUnlocksApplied && !pass.recurringBlocksRewritten && !pass.endedSessionBlocksRemoved &&
           !pass.rowsSoftened && !pass.usageLimitEvaluationDayChanged &&
           pass.sessionBlocks == input.rules.sessionBlocks && pass.recurringBlocks == input.rules.recurringBlocks &&
           pass.activeRecurringBlockIDs == input.activeRecurringBlockIDs &&
           pass.activeBlockEntries == publishedEntries && rowsDifferOnlyInRollingEnds(input.rows, pass.rows, input.now);
}

bool evaluatesWithoutUsage(const ActiveBlockEvaluationInput& input)
{
    return !input.lastUsageLimitEvaluationDayStart &&
           std::ranges::none_of(input.rules.recurringBlocks, [](const RecurringBlock& rule) {
               return rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
           });
}

namespace {

std::optional<QList<ClaimedRows>> claimedRowsOf(const ActiveBlockEvaluationInput& state,
                                                const QList<RollingClaim>& claims)
{
    QList<ClaimedRows> claimed;
    if (claims.isEmpty())
        return claimed;
    const BlockedRowIndex index(state.rows);
    claimed.reserve(claims.size());
    for (const RollingClaim& claim : claims) {
        const AppGroup* group = findGroup(state.rules.appGroups, claim.groupID);
        if (!group)
            return std::nullopt;
        std::optional<ClaimedRows> rows =
            claimedRows(state.rows, index, *group, claim.hard, claim.locked, state.appBundleIdentifier);
        if (!rows)
            return std::nullopt;
        claimed.append(std::move(*rows));
    }
    return claimed;
}

} // namespace

std::optional<QuietPeriod> QuietPeriod::after(ActiveBlockEvaluationInput stateAfterPass,
                                              const ActiveBlockEvaluation& pass)
{
    std::optional<QList<ClaimedRows>> claimed = claimedRowsOf(stateAfterPass, pass.rollingClaims);
    if (!claimed)
        return std::nullopt;
    const Date change = nextEvaluationChange(stateAfterPass.rules, stateAfterPass.now, stateAfterPass.dayStartHour,
                                             stateAfterPass.calendar);
    // A pass that changed the rows sorted them: its order holds for the rows it left, when the state has them.
    const bool passOrder = pass.rowsChanged && stateAfterPass.rows.apps.isSharedWith(pass.rows.apps) &&
                           stateAfterPass.rows.websites.isSharedWith(pass.rows.websites);
    const bool rowsSorted = passOrder || blockedRowsAreSorted(stateAfterPass.rows);
    return QuietPeriod{.state = std::move(stateAfterPass),
                       .entries = pass.activeBlockEntries,
                       .rollingClaims = pass.rollingClaims,
                       .claimedRows = std::move(*claimed),
                       .rowsSorted = rowsSorted,
                       .until = change};
}

bool QuietPeriod::covers(const ActiveBlockEvaluationInput& input) const
{
    if ((input.evaluateUsageLimits && !evaluatesWithoutUsage(input)) || input.now < state.now || input.now >= until)
        return false;
    ActiveBlockEvaluationInput same = input;
    same.now = state.now;
    same.evaluateUsageLimits = state.evaluateUsageLimits;
    // Lists that were not touched since share their data with the state, and compare at once.
    return same == state;
}

ActiveBlockEvaluation QuietPeriod::pass(const ActiveBlockEvaluationInput& input, bool* rowsMoved) const
{
    // A covered pass unlocks, removes, rewrites and softens nothing, finds the same rules active with the same
    // entries, and reads no usage: an evaluating pass has no usage-limit rule to judge.
    ActiveBlockEvaluation result{.sessionBlocks = input.rules.sessionBlocks,
                                 .recurringBlocks = input.rules.recurringBlocks,
                                 .rows = input.rows,
                                 .activeBlockEntries = entries,
                                 .activeRecurringBlockIDs = input.activeRecurringBlockIDs,
                                 .lastUsageLimitEvaluationDayStart = input.lastUsageLimitEvaluationDayStart,
                                 .rollingClaims = rollingClaims};
    if (input.evaluateUsageLimits)
        result.usageLimitProgressByRecurringBlockID.emplace();
    // The claims of one-time blocks are already merged into the rows and merge to the same; those of the rules in
    // force renew their rows to this pass's horizon.
    const Date horizon = input.now + kRecurringRowHorizon;
    for (const ClaimedRows& claim : claimedRows)
        result.rowsChanged = renewClaimedRows(result.rows, claim, horizon) || result.rowsChanged;
    // Rows renewed together keep their order, which is then seen without comparing names.
    const bool moved = result.rowsChanged && !(rowsSorted && staySortedAfterEndsChanged(state.rows, result.rows)) &&
                       sortBlockedRowsIfNeeded(result.rows);
    if (rowsMoved)
        *rowsMoved = moved;
    result.shouldPersist =
        result.rowsChanged && input.now - input.lastAutomationStatePersistAt >= kAutomationStatePersistInterval;
    return result;
}

std::optional<ActiveBlockEvaluation> QuietPeriod::evaluatingPass(const ActiveBlockEvaluationInput& input,
                                                                 TodayUsage& usage, bool* rowsMoved) const
{
    if (!input.evaluateUsageLimits || !hasEnabledUsageLimitRule(input.rules.recurringBlocks) ||
        input.lastUsageLimitEvaluationDayStart != dayStart(input.now, input.dayStartHour, input.calendar))
        return std::nullopt;
    ActiveBlockEvaluationInput unevaluated = input;
    unevaluated.evaluateUsageLimits = false;
    if (!covers(unevaluated))
        return std::nullopt;
    // A held rule on a break softens its rows by what else holds them, which the usage may change.
    const auto onBreak = [&](const auto& rule) {
        return hasRunningBreak(rule.breakLimitCount, rule.breakDurationMinutes, rule.activeBreakUntil, input.now);
    };
    if (std::ranges::any_of(input.rules.recurringBlocks, onBreak) ||
        std::ranges::any_of(input.rules.sessionBlocks,
                            [&](const SessionBlock& block) { return isBreakActive(block, input.now); }))
        return std::nullopt;

    const QList<RecurringBlock>& rules = input.rules.recurringBlocks;
    const QList<std::optional<double>> used =
        usageLimitSecondsByPosition(rules, input.rules.appGroups, usage.figures());
    for (qsizetype index = 0; index < rules.size(); ++index) {
        const RecurringBlock& rule = rules.at(index);
        if (rule.condition.kind() != RecurringBlock::Condition::Kind::usageLimit)
            continue;
        // As the evaluating pass judges it; a rule whose group is gone is in force nowhere.
        const bool paused = rule.temporaryDisableUntil && *rule.temporaryDisableUntil > input.now;
        const bool inForce = rule.isEnabled && !paused && used.at(index) &&
                             isUsageLimitReached(rule.condition.minutesPerDay(), *used.at(index));
        if (inForce != input.activeRecurringBlockIDs.contains(rule.id))
            return std::nullopt;
    }
    ActiveBlockEvaluation result = pass(input, rowsMoved);
    result.usageLimitProgressByRecurringBlockID = usageLimitProgressByRule(rules, used);
    return result;
}

std::optional<QuietPeriod> QuietPeriod::renewed(ActiveBlockEvaluationInput stateAfterPass, bool rowsMoved) const
{
    QuietPeriod next = *this;
    if (rowsMoved) {
        std::optional<QList<ClaimedRows>> claimed = claimedRowsOf(stateAfterPass, rollingClaims);
        if (!claimed)
            return std::nullopt;
        next.claimedRows = std::move(*claimed);
    }
    next.state = std::move(stateAfterPass);
    next.rowsSorted = rowsSorted || rowsMoved;
    return next;
}

} // namespace vesper
