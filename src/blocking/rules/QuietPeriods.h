#pragma once

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/BlockRules.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>

#include <algorithm>

namespace vesper {

// The enforcement ticks run the evaluation pass twice a second. Most passes find what the last one found: the same
// rules in force, the same rows, only the ends of rolling rows moved on. Such a quiet pass stays quiet until an
// instant at which something in the pass depends on time; until then, and while nothing else changes, the pass
// need not run, and a tick costs what changed instead of what exists.

/// The first instant after now at which a pass without usage evaluation over these rules can find anything else
/// than at now: the end of a one-time block, a break or a pause, a queued strict unlock coming due, the next start or
/// end of a scheduled window (or the next change of the local offset, after which that is worked out again), the next
/// usage day.
Date nextEvaluationChange(const BlockRules& rules, Date now, int dayStartHour, const Calendar& calendar);

/// Whether a pass left everything as its input was: nothing unlocked, removed, rewritten or softened, the same
/// rules found active, the same active-block entries as published, and the same rows but for the ends of rows in
/// force.
bool isQuietPass(const ActiveBlockEvaluationInput& input, const ActiveBlockEvaluation& pass,
                 const QList<ActiveBlockEntry>& publishedEntries);

/// Whether usage evaluation would find nothing more in this input than a tick's pass does: no usage-limit rule
/// exists, and none was evaluated today.
bool evaluatesWithoutUsage(const ActiveBlockEvaluationInput& input);

/// The time after a quiet pass during which a pass over the same state would be quiet too: until the next evaluation
/// change, every such pass finds the same rules in force and only renews the rows of the rules in force to its own
/// horizon. Those rows are kept by position, so that a renewal costs what it renews, not a pass.
struct QuietPeriod
{
    /// The state after the quiet pass, at the instant of the pass or of the last renewal.
    ActiveBlockEvaluationInput state{};
    /// What every pass in the period finds besides the rows.
    QList<ActiveBlockEntry> entries{};
    QList<RollingClaim> rollingClaims{};
    /// Where the rolling claims land in state.rows.
    QList<ClaimedRows> claimedRows{};
    /// state.rows stand in their order.
    bool rowsSorted = false;
    /// The next evaluation change.
    Date until{};

    /// Nothing when a rolling claim names a target without a row (the pass was then not quiet). The pass's rows, when
    /// it changed them, stand in their order, as every pass leaves them.
    static std::optional<QuietPeriod> after(ActiveBlockEvaluationInput stateAfterPass,
                                            const ActiveBlockEvaluation& pass);
    /// A pass over this input, at its instant, would be quiet; one with usage evaluation only while that evaluation
    /// has nothing to read.
    bool covers(const ActiveBlockEvaluationInput& input) const;
    /// Half the rows' horizon has gone by since they were last renewed: a pass is due before they run out.
    bool rowsDue(Date now) const { return !claimedRows.isEmpty() && now >= state.now + kRecurringRowHorizon / 2; }
    /// The first instant at which a pass is needed again: the rows' renewal, else the end of the period.
    Date passDueAt() const
    {
        return claimedRows.isEmpty() ? until : std::min(until, state.now + kRecurringRowHorizon / 2);
    }
    /// What evaluateActiveBlocks finds for an input that the period covers, without running it. rowsMoved tells
    /// whether the renewal sorted the rows into another order.
    ActiveBlockEvaluation pass(const ActiveBlockEvaluationInput& input, bool* rowsMoved = nullptr) const;
    /// What evaluateActiveBlocks finds for an evaluating input that the period covers but for the usage evaluation:
    /// the period's pass with the usage-limit progress, when today's usage leaves every usage-limit rule in force or
    /// not as it stands. Nothing when the usage could change anything: a limit reached or given back, the last
    /// evaluation of another usage day, a break whose hold is released by what else holds its targets.
    std::optional<ActiveBlockEvaluation> evaluatingPass(const ActiveBlockEvaluationInput& input, TodayUsage& usage,
                                                        bool* rowsMoved = nullptr) const;
    /// The period once that pass is applied, at the state it left.
    std::optional<QuietPeriod> renewed(ActiveBlockEvaluationInput stateAfterPass, bool rowsMoved) const;
};

} // namespace vesper
