/*
 * Works out which blocks are active and brings enforcement into line. refreshActiveBlocks()
 * settles a pending day change, evaluates unless the rule book is quiet, and updates the timers
 * and website blocking either way. removeExpiredBlocks() only drops expired rows, and stops there
 * when none were removed.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/QuietPeriods.h"

namespace vesper {

void AppUsageTracker::refreshActiveBlocks(Date now, bool evaluateUsageLimits)
{
    // Done before the input is built, so the evaluation sees the day already changed.
    if (m_day.applyPendingChange(now))
        handleDayBoundaryChange(now);

    const ActiveBlockEvaluationInput input = m_rules.evaluationInput(now, evaluateUsageLimits);
    if (!m_rules.isQuiet(input)) {
        TodayUsage usage = m_sessions.todayUsageOnDemand(now);
        const ActiveBlockEvaluation pass = evaluateActiveBlocks(input, usage);
        // A pass that evaluated usage limits can open a quiet period only if its input can be
        // evaluated without usage.
        const bool quiet = (!evaluateUsageLimits || evaluatesWithoutUsage(input)) &&
                           isQuietPass(input, pass, m_rules.activeBlockEntries());
        m_rules.applyEvaluation(pass);
        if (pass.shouldPersist) {
            persistBlockingState();
            m_rules.markAutomationStatePersisted(now);
        }
        // The input is built again because the evaluation has been applied since the first one was
        // read.
        m_rules.setQuietPeriod(quiet ? std::optional(QuietPeriod::after(m_rules.evaluationInput(now, false)))
                                     : std::nullopt);
    }
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    updateWebsiteBlocking(false);
}

void AppUsageTracker::handleDayBoundaryChange(Date now)
{
    m_rules.forgetUsageLimitEvaluationDay();
    m_day.selectDayOf(now);
    reloadUsage(true, true);
    persistBlockingState();
    reloadUsage(false, false);
    refreshTimeline(now, true);
    refreshUsageSummary(now, true);
}

void AppUsageTracker::removeExpiredBlocks(Date now)
{
    const tracker::RuleBook::ExpiredRows removed = m_rules.removeExpiredRows(now);
    if (!removed.any())
        return;
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    persistBlockingState();
    refreshTimeline(now, false);
    if (removed.websites > 0)
        updateWebsiteBlocking(false);
}

} // namespace vesper
