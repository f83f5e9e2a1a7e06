/*
 * Carries blocks out on what is running. Two repeating timers are made and dropped to match the
 * blocks in force, and a sweep over the running applications hands each hard-blocked match to
 * enforceBlock. That method looks for a blocking row again before it terminates anything, so a
 * match alone does not end an application. The timer updates may be repeated freely, since a timer
 * is made only when none exists.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/ApplicationVerdict.h"
#include "platform/Workspace.h"
#include "tracking/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace vesper {

void AppUsageTracker::updateHardEnforcementTimer(Date now)
{
    const std::optional<Date> lockEnd = hardLockActiveUntil(now);
    if (m_didStartTracking && lockEnd) {
        if (!m_hardEnforcementTimer)
            m_hardEnforcementTimer = makeRepeatingTimer(hardEnforcementInterval, Qt::PreciseTimer,
                                                        &AppUsageTracker::performHardEnforcementTick);
    } else if (m_hardEnforcementTimer) {
        // deleteLater keeps the timer alive until control is back in the event loop, so it may be
        // dropped from within its own timeout. The pointer is cleared at once so that a later call
        // makes a new timer.
        m_hardEnforcementTimer->deleteLater();
        m_hardEnforcementTimer = nullptr;
    }
    // This wish does not depend on m_didStartTracking. With no lock but alwaysOnEnabled set, the
    // timer goes and the relaunch wish stays on.
    m_relaunch.setEnabled(lockEnd.has_value() || hardBlockSettings().alwaysOnEnabled);
}

void AppUsageTracker::updateWebsiteEnforcementTimer(Date now)
{
    // The comparison is strict: a row whose blockedUntil equals now has ended and no longer keeps
    // the timer.
    const bool someRowAhead =
        std::ranges::any_of(blockedWebsites(), [now](const BlockedWebsite& row) { return row.blockedUntil > now; });
    if (m_didStartTracking && m_shouldApplySystemWebsiteBlocking && someRowAhead) {
        if (!m_websiteEnforcementTimer)
            m_websiteEnforcementTimer = makeRepeatingTimer(websiteEnforcementInterval, Qt::PreciseTimer,
                                                           &AppUsageTracker::performWebsiteEnforcementTick);
    } else if (m_websiteEnforcementTimer) {
        m_websiteEnforcementTimer->deleteLater();
        m_websiteEnforcementTimer = nullptr;
    }
}

void AppUsageTracker::enforceBlocksOnRunningApplications(Date now)
{
    const HardBlockedApplications& hardBlocked = m_rules.hardBlockedApplications();
    if (!hardBlocked.anyInForce(now) || !m_workspace)
        return;
    for (const platform::RunningApplication& application :
         hardBlocked.matching(m_workspace->runningApplications(), now))
        enforceBlock(application, now);
}

// Returns true only after the application was handed to the killer; false means that it is exempt
// or that no row blocks it.
bool AppUsageTracker::enforceBlock(const platform::RunningApplication& application, Date now)
{
    // Comes before blockedApp reads the rows, so the verdict rests on the list as this step leaves
    // it.
    removeExpiredBlocks(now);
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    const std::optional<QString>& ownIdentifier = appBundleIdentifier();
    // The application never blocks itself, whatever identifier a rule names.
    if (isOwnBundleIdentifier(bundleIdentifier) ||
        (ownIdentifier && bundleIdentifier.compare(*ownIdentifier, Qt::CaseInsensitive) == 0) ||
        application.processIdentifier == static_cast<qint32>(QCoreApplication::applicationPid()))
        return false;
    const std::optional<BlockedApp> row = blockedApp(application, now);
    if (!row)
        return false;

    // The session is closed before the timeline is refreshed below, both with the same now.
    finishActiveSession(now, false);
    m_killer.terminate(application);
    const QString strength = row->strength == BlockStrength::hard ? QStringLiteral("Hard") : QStringLiteral("Soft");
    // A hard row named Chess is published as "Blocked (Hard): Chess".
    publishActiveApplicationName(QStringLiteral("Blocked (") + strength + QStringLiteral("): ") + row->appName);
    publishLastRefresh(now);
    refreshTimeline(now, false);
    return true;
}

std::optional<BlockedApp> AppUsageTracker::blockedApp(const platform::RunningApplication& application, Date now) const
{
    // A row in blockedApps does not settle the answer alone: the hard block targets and the
    // targets exempt for a break at now are passed in with it.
    return blockingApplicationRow(application, blockedApps(), hardBlockTargets(), breakExemptTargets(now), now);
}

} // namespace vesper
