/*
 * Works out which blocks are in force at one moment and what that does to the blocked rows. A pass
 * works on its own copies of the rules and rows: it applies due strict unlocks, drops ended
 * one-time blocks, adds up usage when asked and resets breaks, and then lets one-time and
 * recurring rules claim their targets. Softening and sorting come last, since the claims decide
 * which groups they touch. The result carries the new state with flags for what changed, and the
 * next pass needs the active rule ids and the evaluation day from it.
 */
#include "blocking/rules/ActiveBlockEvaluation.h"

#include "blocking/rules/DailyBreakReset.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/StrictUnlocks.h"
#include "blocking/rules/TargetRelease.h"
#include "model/SortOrders.h"
#include "platform/Uuid.h"

namespace vesper {

namespace {

const QString kOneTimeSubtitle = QStringLiteral("One-time session");
const QString kBreakActiveSuffix = QStringLiteral(" • Break active");

/// The working state of one pass: what it writes, step by step.
class Pass
{
public:
    // The input and the usage are held by reference and must outlive the pass; the rules and rows
    // are copied, so the caller's stay as they were.
    Pass(const ActiveBlockEvaluationInput& input, TodayUsage& usage)
        : m_input(input), m_usage(usage), m_rules(input.rules), m_rows(input.rows)
    {
    }

    ActiveBlockEvaluation run();

private:
    /// A rule in force claims its group's targets, unless it is on a break; a strict hold on a break lets its
    /// hard rows be softened.
    void claim(const AppGroup& group, const QUuid& groupID, Date until, bool held, bool onBreak);
    void evaluateOneTimeBlocks();
    void evaluateRecurringRules();
    bool applies(const RecurringBlock& rule, qsizetype index) const;

    const ActiveBlockEvaluationInput& m_input;
    TodayUsage& m_usage;
    BlockRules m_rules;
    BlockedRows m_rows;
    /// Built at the first claim; dropped whenever the rows change other than by a claim.
    std::optional<BlockedRowIndex> m_index;
    // Stays as constructed unless the pass evaluates usage limits and at least one such rule is
    // enabled.
    UsagePair m_figures;
    /// Each usage-limit rule's seconds by its position, added up once by an evaluating pass for the progress and the
    /// limits both.
    QList<std::optional<double>> m_usedSeconds;
    // Groups whose hard rows may be softened, gathered from ended strict blocks, held rules on a
    // break and strict rules that stopped being active. They are handled together at the end of
    // the pass.
    QSet<QUuid> m_softenGroups;
    QList<ActiveBlockEntry> m_entries;
    QSet<QUuid> m_active;
    QList<RollingClaim> m_rollingClaims;
    bool m_rowsChanged = false;
    bool m_rulesRewritten = false;
};

// Runs once per object: the entries, active ids and flags add up in the members and are not
// cleared.
ActiveBlockEvaluation Pass::run()
{
    const Date now = m_input.now;
    const Calendar& calendar = m_input.calendar;
    ActiveBlockEvaluation result;

    // Comes first, so that the steps below see the rules with the due unlocks applied.
    result.strictUnlocksApplied = applyDueStrictUnlocks(m_rules, m_rows, now, calendar, m_usage);

    // An ended strict block's last hold is released in the same pass that removes it.
    for (const SessionBlock& block : m_rules.sessionBlocks) {
        // A block ends at its exact time: one blocked until 10:00 is over at 10:00:00. This loop
        // must precede the removal, which takes the group ids away with the blocks.
        if (block.blockedUntil <= now && block.strictMode)
            m_softenGroups.insert(block.groupID);
    }
    result.endedSessionBlocksRemoved =
        m_rules.sessionBlocks.removeIf([&](const SessionBlock& block) { return block.blockedUntil <= now; }) > 0;

    result.lastUsageLimitEvaluationDayStart = m_input.lastUsageLimitEvaluationDayStart;
    if (m_input.evaluateUsageLimits) {
        if (hasEnabledUsageLimitRule(m_rules.recurringBlocks)) {
            m_figures = m_usage.figures();
            result.lastUsageLimitEvaluationDayStart = dayStart(now, m_input.dayStartHour, calendar);
        } else {
            // With no enabled limit the day is forgotten, so a later pass that does not evaluate
            // cannot hold a rule active on the strength of an older evaluation.
            result.lastUsageLimitEvaluationDayStart.reset();
        }
        m_usedSeconds = usageLimitSecondsByPosition(m_rules.recurringBlocks, m_rules.appGroups, m_figures);
        result.usageLimitProgressByRecurringBlockID = usageLimitProgressByRule(m_rules.recurringBlocks, m_usedSeconds);
    }

    // Must precede the evaluation, whose break checks read the counters this resets. It assigns
    // the flag, while later steps only raise it.
    m_rulesRewritten = resetDailyRecurringBreaksIfNeeded(m_rules.recurringBlocks, now, m_input.dayStartHour, calendar);
    evaluateOneTimeBlocks();
    evaluateRecurringRules();

    result.rowsSoftened =
        !m_softenGroups.isEmpty() && softenBlockedTargets(m_rows, m_softenGroups, m_rules, now, calendar, m_usage);
    sortActiveBlocks(m_entries);
    if (m_rowsChanged)
        sortBlockedRows(m_rows);

    result.recurringBlocksRewritten = m_rulesRewritten;
    result.rowsChanged = m_rowsChanged;
    const bool rulesChanged = result.strictUnlocksApplied || result.recurringBlocksRewritten || result.rowsSoftened ||
                              result.endedSessionBlocksRemoved;
    // A change to the rules asks for a save at once; a change to the rows alone does so only when
    // kAutomationStatePersistInterval has passed since the last save.
    result.shouldPersist = rulesChanged || (m_rowsChanged && now - m_input.lastAutomationStatePersistAt >=
                                                                 kAutomationStatePersistInterval);
    // Compares optionals, so going from a day to none, or from none to a day, counts as a change
    // too.
    result.usageLimitEvaluationDayChanged =
        result.lastUsageLimitEvaluationDayStart != m_input.lastUsageLimitEvaluationDayStart;
    result.sessionBlocks = m_rules.sessionBlocks;
    result.recurringBlocks = m_rules.recurringBlocks;
    result.rows = m_rows;
    result.activeBlockEntries = m_entries;
    result.activeRecurringBlockIDs = m_active;
    result.rollingClaims = m_rollingClaims;
    return result;
}

void Pass::claim(const AppGroup& group, const QUuid& groupID, Date until, bool held, bool onBreak)
{
    // A break adds no rows; for a held rule it only notes the group for softening.
    if (onBreak) {
        if (held)
            m_softenGroups.insert(groupID);
        return;
    }
    const bool locked = held && m_input.lockModeEnabled;
    if (!m_index)
        m_index.emplace(m_rows);
    // The call stands left of the || on purpose: the other way round, once one claim had changed
    // the rows, the targets of later groups would not be added.
    m_rowsChanged =
        addBlockedTargets(m_rows, *m_index, group, until, held, locked, m_input.appBundleIdentifier) || m_rowsChanged;
}

void Pass::evaluateOneTimeBlocks()
{
    const Date now = m_input.now;
    for (const SessionBlock& block : m_rules.sessionBlocks) {
        const AppGroup* group = findGroup(m_rules.appGroups, block.groupID);
        // A block whose group no longer exists claims nothing and gets no entry.
        if (!group)
            continue;
        const bool onBreak = isBreakActive(block, now);
        // A queued unlock that is due ends the hold even while strictMode is still set on the
        // block.
        const bool held = block.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(block), now);
        claim(*group, block.groupID, block.blockedUntil, held, onBreak);
        m_entries.append(ActiveBlockEntry{
            .id = QStringLiteral("session-") + uuidText(block.id),
            .source = ActiveBlockEntry::Source::session,
            .groupName = group->name,
            .strictMode = held || onBreak,
            .subtitle = onBreak ? kOneTimeSubtitle + kBreakActiveSuffix : kOneTimeSubtitle,
            .blockedUntil = block.blockedUntil,
        });
    }
}

void Pass::evaluateRecurringRules()
{
    const Date now = m_input.now;
    const Calendar& calendar = m_input.calendar;
    // A recurring rule gives no end time, so its rows are claimed up to a horizon counted from
    // now, while its entry leaves blockedUntil empty.
    const Date horizon = now + kRecurringRowHorizon;
    const qsizetype count = m_rules.recurringBlocks.size();
    for (qsizetype index = 0; index < count; ++index) {
        // A copy, not a reference: the element at this index may be replaced below while the rule
        // is still being read.
        const RecurringBlock rule = m_rules.recurringBlocks.at(index);
        const bool wasActive = m_input.activeRecurringBlockIDs.contains(rule.id);
        // A pass without fresh usage figures cannot judge a limit anew, so a limit rule found
        // active earlier the same day stays active until an evaluating pass decides again or the
        // day changes.
        const bool heldByLastEvaluation =
            !m_input.evaluateUsageLimits &&
            isUsageLimitRuleHeldActive(rule, now, m_input.lastUsageLimitEvaluationDayStart,
                                       m_input.activeRecurringBlockIDs, m_input.dayStartHour, calendar);
        // The local name hides the method, hence the explicit this.
        const bool applies = this->applies(rule, index);
        const bool paused = rule.temporaryDisableUntil && *rule.temporaryDisableUntil > now;
        const bool active = heldByLastEvaluation || (rule.isEnabled && !paused && applies);

        if (active) {
            const AppGroup* group = findGroup(m_rules.appGroups, rule.groupID);
            if (!group)
                continue;
            // Recorded only after the group is found, so a rule without one is neither active nor
            // listed.
            m_active.insert(rule.id);
            const bool held = rule.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(rule, now, calendar), now);
            const bool onBreak =
                hasRunningBreak(rule.breakLimitCount, rule.breakDurationMinutes, rule.activeBreakUntil, now) &&
                rule.isEnabled && !paused && (applies || heldByLastEvaluation);
            claim(*group, rule.groupID, horizon, held, onBreak);
            // A rule on a break has claimed no rows, so it has no rolling claim either. The last
            // value repeats the lock decision made in claim().
            if (!onBreak)
                m_rollingClaims.append({rule.groupID, held, held && m_input.lockModeEnabled});
            const QString description = displayDescription(rule.condition);
            m_entries.append(ActiveBlockEntry{
                .id = QStringLiteral("recurring-") + uuidText(rule.id),
                .source = ActiveBlockEntry::Source::recurring,
                .groupName = group->name,
                .strictMode = held || onBreak,
                .subtitle = onBreak ? description + kBreakActiveSuffix : description,
                .blockedUntil = std::nullopt,
            });
            continue;
        }

        // Only the pass in which a strict rule stops being active notes its group; a rule that was
        // already inactive has nothing left to soften.
        if (wasActive && rule.strictMode)
            m_softenGroups.insert(rule.groupID);
        // Breaks of a rule whose condition no longer holds are spent: a window rule's allowance is per occurrence.
        // A rule that is only disabled or paused keeps its counters.
        if (!applies && (rule.breaksUsedCount != 0 || rule.activeBreakUntil)) {
            RecurringBlock cleared = rule;
            cleared.breaksUsedCount = 0;
            cleared.activeBreakUntil.reset();
            m_rules.recurringBlocks[index] = RecurringBlock::make(cleared);
            m_rulesRewritten = true;
        }
        if (wasActive) {
            releaseBlockedTargets(m_rows, rule.groupID, m_rules, m_input.hardBlockTargets, now, calendar, m_usage);
            // The release may have changed the rows the index was built from; the next claim
            // builds a new one.
            m_index.reset();
        }
    }
}

bool Pass::applies(const RecurringBlock& rule, qsizetype index) const
{
    // Breaks aside, the pass rewrites no rule: the rule at this position is the one the seconds were added up for.
    if (index < m_usedSeconds.size() && m_usedSeconds.at(index))
        return isUsageLimitReached(rule.condition.minutesPerDay(), *m_usedSeconds.at(index));
    // Reached by rules of other kinds, by limit rules whose group is missing, and by every rule
    // when the pass added up no seconds.
    return recurringBlockApplies(rule, m_input.now, m_rules.appGroups, m_figures, m_input.calendar);
}

} // namespace

// The active ids in the input must be those of the previous pass: a rule missing from them is not
// released when it stops applying.
ActiveBlockEvaluation evaluateActiveBlocks(const ActiveBlockEvaluationInput& input, TodayUsage& usage)
{
    return Pass(input, usage).run();
}

// An empty evaluation day equals no day, so nothing is held before the first evaluation. With days
// starting at hour 4, a limit reached at 23:00 still holds at 03:00 and lapses at 04:00.
bool isUsageLimitRuleHeldActive(const RecurringBlock& rule, Date now,
                                const std::optional<Date>& lastUsageLimitEvaluationDayStart,
                                const QSet<QUuid>& activeRecurringBlockIDs, int dayStartHour, const Calendar& calendar)
{
    return rule.isEnabled && rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit &&
           lastUsageLimitEvaluationDayStart == dayStart(now, dayStartHour, calendar) &&
           activeRecurringBlockIDs.contains(rule.id);
}

// The list is as long as the rules, so positions match. An empty value means no limit or no group,
// which differs from 0 seconds: a rule of another kind, a limit with 1200 seconds used and a limit
// without a group give empty, 1200, empty.
QList<std::optional<double>> usageLimitSecondsByPosition(const QList<RecurringBlock>& recurringBlocks,
                                                         const QList<AppGroup>& groups, const UsagePair& usage)
{
    QList<std::optional<double>> used(recurringBlocks.size());
    for (qsizetype index = 0; index < recurringBlocks.size(); ++index) {
        const RecurringBlock& rule = recurringBlocks.at(index);
        if (rule.condition.kind() != RecurringBlock::Condition::Kind::usageLimit)
            continue;
        if (const AppGroup* group = findGroup(groups, rule.groupID))
            used[index] = usageSeconds(*group, usage);
    }
    return used;
}

// The seconds must come from this same list of rules, in the same order and length, since they are
// matched by position. Rules without seconds are left out of the result.
QHash<QUuid, double> usageLimitProgressByRule(const QList<RecurringBlock>& recurringBlocks,
                                              const QList<std::optional<double>>& usedSeconds)
{
    QHash<QUuid, double> progress;
    for (qsizetype index = 0; index < recurringBlocks.size(); ++index) {
        if (const std::optional<double>& used = usedSeconds.at(index)) {
            const RecurringBlock& rule = recurringBlocks.at(index);
            progress.insert(rule.id, usageLimitProgress(rule.condition.minutesPerDay(), *used));
        }
    }
    return progress;
}

// For callers that have no seconds at hand; a pass uses the overload above so that the sums are
// made once.
QHash<QUuid, double> usageLimitProgressByRule(const QList<RecurringBlock>& recurringBlocks,
                                              const QList<AppGroup>& groups, const UsagePair& usage)
{
    return usageLimitProgressByRule(recurringBlocks, usageLimitSecondsByPosition(recurringBlocks, groups, usage));
}

} // namespace vesper
