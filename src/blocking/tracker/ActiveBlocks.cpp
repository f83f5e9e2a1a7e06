/*
 * Keeps the tracker's blocks and usage in step with the clock. A change of usage day resets the
 * day-bound state and reloads usage, expired block rows are dropped and saved, and today's usage
 * is gathered for the limits. The methods share the tracker's members and hand changed values to
 * publish together with the field they belong to.
 */
#include "model/AppUsageTracker.h"

#include "model/SortOrders.h"
#include "tracking/UsageDatabase.h"

#include <algorithm>

namespace vesper {

void AppUsageTracker::refreshActiveBlocks(Date now, bool evaluateUsageLimits)
{
    Q_UNUSED(evaluateUsageLimits);
    if (applyPendingDayBoundaryChange(now))
        handleDayBoundaryChange(now);
}

void AppUsageTracker::handleDayBoundaryChange(Date now)
{
    // Set first, because the next steps use the new day start: the selected date moves to it,
    // whichever day was selected before.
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
    // A block whose end equals now already counts as expired.
    const auto expired = [now](const auto& row) { return row.blockedUntil <= now; };
    // The rows are removed from copies, so the members still hold the old lists when publish
    // receives both.
    QList<BlockedApp> apps = m_blockedApps;
    QList<BlockedWebsite> websites = m_blockedWebsites;
    const qsizetype removedApps = apps.removeIf(expired);
    const qsizetype removedWebsites = websites.removeIf(expired);
    // With nothing expired, no publishing, saving or timeline refresh takes place.
    if (removedApps == 0 && removedWebsites == 0)
        return;
    sortBlockedWebsites(websites);
    publish(m_blockedApps, apps, Field::BlockedApps);
    publish(m_blockedWebsites, websites, Field::BlockedWebsites);
    persistBlockingState();
    refreshTimeline(now, false);
}

UsagePair AppUsageTracker::loadTodayUsageForLimits(Date now)
{
    const DateInterval today = usageDayInterval(now);
    QList<AppUsageSession> sessions;
    if (m_database) {
        try {
            sessions = m_database->fetchSessions(today);
        } catch (const UsageDatabaseError& error) {
            // After a failed read the list stays empty, so the result then rests on the running
            // session alone.
            setErrorMessage(QStringLiteral("Loading usage failed: ") + error.description());
        }
    } else if (isSameUsageDay(m_selectedDate, now)) {
        // Without a database the stored sessions serve only while the selected date lies in the
        // current usage day; otherwise they are left out.
        sessions = m_storedSessions;
    }
    if (m_activeSession) {
        // The running session is added as a temporary record ending now, so its time counts before
        // the session is over.
        sessions.append(AppUsageSession{QUuid::createUuid(), m_activeSession->appName,
                                        m_activeSession->bundleIdentifier, m_activeSession->focusedURL,
                                        m_activeSession->start, now});
    }
    return accumulateUsage(sessions, today);
}

} // namespace vesper
