#include "tracker/AppUsageTracker.h"

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "tracking/UsageDatabase.h"

#include <algorithm>

namespace vesper {

BlockRules AppUsageTracker::blockRules() const
{
    return BlockRules{m_appGroups, m_sessionBlocks, m_recurringBlocks};
}

BlockedRows AppUsageTracker::blockedRows() const
{
    return BlockedRows{m_blockedApps, m_blockedWebsites};
}

TodayUsage AppUsageTracker::todayUsage(Date now)
{
    return TodayUsage([this, now] { return loadTodayUsageForLimits(now); });
}

void AppUsageTracker::publishRules(const BlockRules& rules)
{
    publish(m_appGroups, rules.appGroups, Field::AppGroups);
    publish(m_sessionBlocks, rules.sessionBlocks, Field::SessionBlocks);
    publish(m_recurringBlocks, rules.recurringBlocks, Field::RecurringBlocks);
}

void AppUsageTracker::publishRows(const BlockedRows& rows)
{
    publish(m_blockedApps, rows.apps, Field::BlockedApps);
    publish(m_blockedWebsites, rows.websites, Field::BlockedWebsites);
}

void AppUsageTracker::refreshActiveBlocks(Date now, bool evaluateUsageLimits)
{
    if (applyPendingDayBoundaryChange(now))
        handleDayBoundaryChange(now);

    TodayUsage usage = todayUsage(now);
    const ActiveBlockEvaluation pass = evaluateActiveBlocks(
        {.now = now,
         .evaluateUsageLimits = evaluateUsageLimits,
         .rules = blockRules(),
         .rows = blockedRows(),
         .hardBlockTargets = m_hardBlockTargets,
         .activeRecurringBlockIDs = m_activeRecurringBlockIDs,
         .lastUsageLimitEvaluationDayStart = m_lastUsageLimitEvaluationDayStart,
         .lastAutomationStatePersistAt = m_lastAutomationStatePersistAt,
         .lockModeEnabled = m_hardBlockSettings.lockModeEnabled,
         .dayStartHour = static_cast<int>(m_dayBoundarySettings.startHour),
         .calendar = m_calendar,
         .appBundleIdentifier = m_appBundleIdentifier},
        usage);

    publish(m_sessionBlocks, pass.sessionBlocks, Field::SessionBlocks);
    publish(m_recurringBlocks, pass.recurringBlocks, Field::RecurringBlocks);
    publishRows(pass.rows);
    publish(m_activeBlockEntries, pass.activeBlockEntries, Field::ActiveBlockEntries);
    publish(m_activeRecurringBlockIDs, pass.activeRecurringBlockIDs, Field::ActiveRecurringBlockIDs);
    if (pass.usageLimitProgressByRecurringBlockID) {
        publish(m_usageLimitProgressByRecurringBlockID, *pass.usageLimitProgressByRecurringBlockID,
                Field::UsageLimitProgressByRecurringBlockID);
    }
    m_lastUsageLimitEvaluationDayStart = pass.lastUsageLimitEvaluationDayStart;
    if (pass.shouldPersist) {
        persistBlockingState();
        m_lastAutomationStatePersistAt = now;
    }
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    updateWebsiteBlocking(false);
}

void AppUsageTracker::handleDayBoundaryChange(Date now)
{
    m_lastObservedDayStart = usageDayStart(now);
    m_lastUsageLimitEvaluationDayStart.reset();
    publish(m_selectedDate, m_lastObservedDayStart, Field::SelectedDate);
    reloadUsage(true, true);
    persistBlockingState();
    reloadUsage(false, false);
    refreshTimeline(now, true);
    refreshUsageSummary(now, true);
}

void AppUsageTracker::removeExpiredBlocks(Date now)
{
    const auto expired = [now](const auto& row) { return row.blockedUntil <= now; };
    BlockedRows rows = blockedRows();
    const qsizetype removedApps = rows.apps.removeIf(expired);
    const qsizetype removedWebsites = rows.websites.removeIf(expired);
    if (removedApps == 0 && removedWebsites == 0)
        return;
    publishRows(rows);
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    persistBlockingState();
    refreshTimeline(now, false);
    if (removedWebsites > 0)
        updateWebsiteBlocking(false);
}

UsagePair AppUsageTracker::loadTodayUsageForLimits(Date now)
{
    const DateInterval today = usageDayInterval(now);
    QList<AppUsageSession> sessions;
    if (m_database) {
        try {
            sessions = m_database->fetchSessions(today);
        } catch (const UsageDatabaseError& error) {
            setErrorMessage(QStringLiteral("Loading usage failed: ") + error.description());
        }
    } else if (isSameUsageDay(m_selectedDate, now)) {
        sessions = m_storedSessions;
    }
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        sessions.append(*open);
    return accumulateUsage(sessions, today);
}

} // namespace vesper
