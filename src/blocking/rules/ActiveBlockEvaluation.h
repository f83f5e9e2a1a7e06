#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/TodayUsage.h"
#include "blocking/rules/UsageLimits.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"
#include "model/DayBoundary.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

// One pass of the active-block evaluation: the rules in force become blocked rows and the active-blocks list.
// evaluateActiveBlocks() is the whole pass as a function of values; what needs the tracker stays with the
// tracker. The tracker applies a pending change of the day's start hour before it takes the input (the change
// clears lastUsageLimitEvaluationDayStart), publishes only what differs, saves when shouldPersist says so, and
// then updates both enforcement timers and the website rules from the final rows. A stopped rule's release
// inside the pass therefore leaves the timers and website rules to that last step.

/// Rows of a recurring rule in force are renewed to now + 40 s on every pass that finds it in force.
inline constexpr double kRecurringRowHorizon = 40;
/// Saves caused only by row changes are spaced at least this far apart.
inline constexpr double kAutomationStatePersistInterval = 12;

/// Everything one pass reads.
struct ActiveBlockEvaluationInput
{
    Date now{};
    /// Usage limits are evaluated against today's usage; the enforcement ticks pass false and carry usage-limit
    /// rules over from the last evaluating pass instead.
    bool evaluateUsageLimits = false;
    BlockRules rules{};
    BlockedRows rows{};
    QList<HardBlockTarget> hardBlockTargets{};
    /// The recurring rules that the previous pass found active.
    QSet<QUuid> activeRecurringBlockIDs{};
    /// Start of the usage day of the last pass that evaluated usage limits while an enabled usage-limit rule
    /// existed.
    std::optional<Date> lastUsageLimitEvaluationDayStart{};
    Date lastAutomationStatePersistAt = Date::distantPast();
    /// hardBlockSettings.lockModeEnabled: rows of a strict hold are locked.
    bool lockModeEnabled = true;
    /// dayBoundarySettings.startHour, after any pending change has taken effect.
    int dayStartHour = kDefaultDayStartHour;
    Calendar calendar = Calendar::current();
    /// The bundle identifier the running application reports; never blocked.
    std::optional<QString> appBundleIdentifier{};

    bool operator==(const ActiveBlockEvaluationInput&) const = default;
};

/// The claim of a recurring rule in force, not on a break: every pass renews its group's rows to its horizon.
struct RollingClaim
{
    QUuid groupID{};
    bool hard = false;
    bool locked = false;

    bool operator==(const RollingClaim&) const = default;
};

/// Everything one pass writes.
struct ActiveBlockEvaluation
{
    /// Without the ended one-time blocks; due strict unlocks applied.
    QList<SessionBlock> sessionBlocks{};
    /// Due strict unlocks applied, break counters reset (a new usage day, or a rule that no longer applies).
    QList<RecurringBlock> recurringBlocks{};
    /// Merged, softened and released rows; sorted whenever a merge or release changed them.
    BlockedRows rows{};
    /// In the active-blocks order: recurring before one-time, then by group name ignoring case.
    QList<ActiveBlockEntry> activeBlockEntries{};
    QSet<QUuid> activeRecurringBlockIDs{};
    /// Present on passes that evaluate usage limits: the used share of every usage-limit rule whose group exists.
    std::optional<QHash<QUuid, double>> usageLimitProgressByRecurringBlockID{};
    std::optional<Date> lastUsageLimitEvaluationDayStart{};
    /// The claims made at the horizon, in the pass's order.
    QList<RollingClaim> rollingClaims{};

    bool strictUnlocksApplied = false;
    bool recurringBlocksRewritten = false;
    bool endedSessionBlocksRemoved = false;
    bool rowsSoftened = false;
    /// A rule's claim added or changed a row.
    bool rowsChanged = false;
    /// A rule change, removal or softening happened, or the rows changed and the last save is 12 s or more ago.
    bool shouldPersist = false;
    /// lastUsageLimitEvaluationDayStart differs from the input's.
    bool usageLimitEvaluationDayChanged = false;

    bool operator==(const ActiveBlockEvaluation&) const = default;
};

/// Runs the pass. Today's usage is read at most once, and only when a step needs it: an evaluating pass while an
/// enabled usage-limit rule exists; while one exists, also a stopped rule's release or a softening that finds a
/// hard row to lower.
ActiveBlockEvaluation evaluateActiveBlocks(const ActiveBlockEvaluationInput& input, TodayUsage& usage);

/// On a pass without usage evaluation, an enabled usage-limit rule stays active while the last evaluating pass,
/// in the same usage day, found it active.
bool isUsageLimitRuleHeldActive(const RecurringBlock& rule, Date now,
                                const std::optional<Date>& lastUsageLimitEvaluationDayStart,
                                const QSet<QUuid>& activeRecurringBlockIDs, int dayStartHour, const Calendar& calendar);

/// The seconds each usage-limit rule's group has used, by the rule's position: nothing for the other rules and for
/// one whose group is gone.
QList<std::optional<double>> usageLimitSecondsByPosition(const QList<RecurringBlock>& recurringBlocks,
                                                         const QList<AppGroup>& groups, const UsagePair& usage);
/// The used share (0...1) of every usage-limit rule, enabled or not, whose group exists.
QHash<QUuid, double> usageLimitProgressByRule(const QList<RecurringBlock>& recurringBlocks,
                                              const QList<AppGroup>& groups, const UsagePair& usage);
/// The same from the seconds already added up by position.
QHash<QUuid, double> usageLimitProgressByRule(const QList<RecurringBlock>& recurringBlocks,
                                              const QList<std::optional<double>>& usedSeconds);

} // namespace vesper
