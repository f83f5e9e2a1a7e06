#pragma once

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/BlockRules.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>

namespace vesper {

// The enforcement ticks run the evaluation pass twice a second. Most passes find what the last one found: the same
// rules in force, the same rows, only the ends of rolling rows moved on. Such a quiet pass stays quiet until an
// instant at which something in the pass depends on time; until then, and while nothing else changes, the pass
// need not run, and a tick costs what changed instead of what exists.

/// The first instant after now at which a pass without usage evaluation over these rules can find anything else
/// than at now: the end of a one-time block, a break or a pause, a queued strict unlock coming due, the next minute
/// while a scheduled rule exists (windows are whole minutes), the next usage day.
Date nextEvaluationChange(const BlockRules& rules, Date now, int dayStartHour, const Calendar& calendar);

/// Whether a pass left everything as its input was: nothing unlocked, removed, rewritten or softened, the same
/// rules found active, the same active-block entries as published, and the same rows but for the ends of rows in
/// force.
bool isQuietPass(const ActiveBlockEvaluationInput& input, const ActiveBlockEvaluation& pass,
                 const QList<ActiveBlockEntry>& publishedEntries);

/// Whether usage evaluation would find nothing more in this input than a tick's pass does: no usage-limit rule
/// exists, and none was evaluated today.
bool evaluatesWithoutUsage(const ActiveBlockEvaluationInput& input);

/// The time after a quiet pass during which a pass over the same state would be quiet too.
struct QuietPeriod
{
    /// The state after the quiet pass, at the pass's instant.
    ActiveBlockEvaluationInput state{};
    /// Before the next evaluation change, and early enough that rolling rows stay at least half their horizon ahead.
    Date until{};

    static QuietPeriod after(ActiveBlockEvaluationInput stateAfterPass);
    /// A pass over this input, at its instant, would be quiet; one with usage evaluation only while that evaluation
    /// has nothing to read.
    bool covers(const ActiveBlockEvaluationInput& input) const;
};

} // namespace vesper
