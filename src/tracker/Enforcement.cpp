#include "tracker/AppUsageTracker.h"

#include "blocking/rules/BreakExemptions.h"
#include "platform/ServiceManager.h"
#include "platform/Workspace.h"
#include "tracking/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace vesper {

namespace {

constexpr int kKillAttempts = 5;
constexpr int kKillRecheckMilliseconds = 250;

/// Paths compare with "." and ".." resolved.
QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

QString displayNameOf(const platform::RunningApplication& application)
{
    if (application.localizedName)
        return *application.localizedName;
    return application.bundleIdentifier.value_or(QStringLiteral("unknown app"));
}

} // namespace

void AppUsageTracker::updateHardEnforcementTimer(Date now)
{
    const std::optional<Date> lockEnd = hardLockActiveUntil(now);
    if (m_didStartTracking && lockEnd) {
        if (!m_hardEnforcementTimer)
            scheduleHardEnforcementTimer();
    } else if (m_hardEnforcementTimer) {
        m_hardEnforcementTimer->deleteLater();
        m_hardEnforcementTimer = nullptr;
    }
    setHardLockRelaunchAgentEnabled(lockEnd.has_value() || m_hardBlockSettings.alwaysOnEnabled);
}

void AppUsageTracker::updateWebsiteEnforcementTimer(Date now)
{
    const bool someRowAhead = std::ranges::any_of(
        m_blockedWebsites, [now](const BlockedWebsite& row) { return row.blockedUntil > now; });
    if (m_didStartTracking && m_shouldApplySystemWebsiteBlocking && someRowAhead) {
        if (!m_websiteEnforcementTimer)
            scheduleWebsiteEnforcementTimer();
    } else if (m_websiteEnforcementTimer) {
        m_websiteEnforcementTimer->deleteLater();
        m_websiteEnforcementTimer = nullptr;
    }
}

void AppUsageTracker::enforceBlocksOnRunningApplications(Date now)
{
    QSet<QString> hardBlocked;
    for (const BlockedApp& row : m_blockedApps) {
        if (row.strength == BlockStrength::hard && row.blockedUntil > now)
            hardBlocked.insert(row.bundleIdentifier);
    }
    QSet<QString> hardBlockedPaths;
    for (const HardBlockTarget& target : m_hardBlockTargets) {
        if (target.applicationPath && hardBlocked.contains(target.bundleIdentifier))
            hardBlockedPaths.insert(standardizedPath(*target.applicationPath));
    }
    if ((hardBlocked.isEmpty() && hardBlockedPaths.isEmpty()) || !m_workspace)
        return;
    for (const platform::RunningApplication& application : m_workspace->runningApplications()) {
        const bool pathMatches =
            application.bundlePath && hardBlockedPaths.contains(standardizedPath(*application.bundlePath));
        if (hardBlocked.contains(bundleIdentifierOrUnknown(application.bundleIdentifier)) || pathMatches)
            enforceBlock(application, now);
    }
}

bool AppUsageTracker::enforceBlock(const platform::RunningApplication& application, Date now)
{
    removeExpiredBlocks(now);
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    // The application never blocks itself, whatever identifier a rule names.
    if (isOwnBundleIdentifier(bundleIdentifier) ||
        (m_appBundleIdentifier && bundleIdentifier.compare(*m_appBundleIdentifier, Qt::CaseInsensitive) == 0) ||
        application.processIdentifier == static_cast<qint32>(QCoreApplication::applicationPid()))
        return false;
    const std::optional<BlockedApp> row = blockedApp(application, now);
    if (!row)
        return false;

    finishActiveSession(now, false);
    if (!m_pendingTerminationPIDs.contains(application.processIdentifier)) {
        m_pendingTerminationPIDs.insert(application.processIdentifier);
        terminateBlockedApplication(application, kKillAttempts);
    }
    const QString strength = row->strength == BlockStrength::hard ? QStringLiteral("Hard") : QStringLiteral("Soft");
    publish(m_activeApplicationName, QStringLiteral("Blocked (") + strength + QStringLiteral("): ") + row->appName,
            Field::ActiveApplicationName);
    publish(m_lastRefresh, now, Field::LastRefresh);
    refreshTimeline(now, false);
    return true;
}

std::optional<BlockedApp> AppUsageTracker::blockedApp(const platform::RunningApplication& application, Date now) const
{
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    const BreakExemptions exempt = breakExemptTargets(now);
    if (exempt.bundleIdentifiers.contains(bundleIdentifier.toLower()))
        return std::nullopt;
    for (const BlockedApp& row : m_blockedApps) {
        if (row.bundleIdentifier == bundleIdentifier && row.blockedUntil > now)
            return row;
    }
    return hardBlockedAppByPath(application, now);
}

std::optional<BlockedApp> AppUsageTracker::hardBlockedAppByPath(const platform::RunningApplication& application,
                                                                Date now) const
{
    if (!application.bundlePath)
        return std::nullopt;
    const QString path = standardizedPath(*application.bundlePath);
    const auto target = std::ranges::find_if(m_hardBlockTargets, [&](const HardBlockTarget& candidate) {
        return candidate.applicationPath && standardizedPath(*candidate.applicationPath) == path;
    });
    if (target == m_hardBlockTargets.end())
        return std::nullopt;
    for (const BlockedApp& row : m_blockedApps) {
        if (row.bundleIdentifier == target->bundleIdentifier && row.blockedUntil > now)
            return row.strength == BlockStrength::hard ? std::optional(row) : std::nullopt;
    }
    return std::nullopt;
}

void AppUsageTracker::terminateBlockedApplication(const platform::RunningApplication& application, int attemptsRemaining)
{
    const qint32 processIdentifier = application.processIdentifier;
    if (attemptsRemaining >= 1) {
        const KillResult result = killBlockedProcess(application);
        if (result != KillResult::denied && attemptsRemaining != 1) {
            QTimer::singleShot(kKillRecheckMilliseconds, this, [this, processIdentifier, attemptsRemaining] {
                recheckBlockedApplication(processIdentifier, attemptsRemaining);
            });
            return;
        }
    }
    m_pendingTerminationPIDs.remove(processIdentifier);
}

void AppUsageTracker::recheckBlockedApplication(qint32 processIdentifier, int attemptsRemaining)
{
    HandlerScope scope(*this);
    if (m_workspace) {
        if (const std::optional<platform::RunningApplication> application =
                m_workspace->runningApplication(processIdentifier)) {
            const std::optional<BlockedApp> row = blockedApp(*application, now());
            if (row && row->strength == BlockStrength::hard) {
                terminateBlockedApplication(*application, attemptsRemaining - 1);
                return;
            }
        }
    }
    m_pendingTerminationPIDs.remove(processIdentifier);
}

AppUsageTracker::KillResult AppUsageTracker::killBlockedProcess(const platform::RunningApplication& application)
{
    if (application.processIdentifier < 1 || !m_workspace)
        return KillResult::terminated;
    const platform::Workspace::KillOutcome outcome = m_workspace->sendKillSignal(application);
    switch (outcome.result) {
    case platform::Workspace::KillOutcome::Result::terminated:
        return KillResult::terminated;
    case platform::Workspace::KillOutcome::Result::denied:
        setErrorMessage(QStringLiteral("Hard block kill denied by Linux for ") + displayNameOf(application) +
                        QStringLiteral(". This target is protected or Vesperan does not have permission to "
                                       "terminate it."));
        return KillResult::denied;
    case platform::Workspace::KillOutcome::Result::failed:
        if (!m_workspace->forceTerminate(application)) {
            setErrorMessage(QStringLiteral("Hard block kill failed for %1 (errno %2).")
                                .arg(displayNameOf(application))
                                .arg(outcome.errorNumber));
        }
        return KillResult::failed;
    }
    return KillResult::failed;
}

void AppUsageTracker::setHardLockRelaunchAgentEnabled(bool enabled)
{
    if (!m_serviceManager)
        return;
    // While an operation runs the file tells nothing yet: the wish waits for it, so that on-then-off during an
    // install still ends with the agent removed.
    if (m_hardLockRelaunchAgentOperationInFlight) {
        m_pendingHardLockRelaunchAgentState = enabled;
        return;
    }
    const bool fileExists = m_serviceManager->relaunchAgentExists();
    if (enabled && m_hardLockRelaunchAgentEnabled && fileExists)
        return;
    if (!enabled && !m_hardLockRelaunchAgentEnabled && !fileExists)
        return;
    m_pendingHardLockRelaunchAgentState = enabled;
    processPendingHardLockRelaunchAgentState();
}

void AppUsageTracker::processPendingHardLockRelaunchAgentState()
{
    if (m_hardLockRelaunchAgentOperationInFlight || !m_pendingHardLockRelaunchAgentState)
        return;
    const bool enabled = *m_pendingHardLockRelaunchAgentState;
    m_pendingHardLockRelaunchAgentState.reset();
    m_hardLockRelaunchAgentOperationInFlight = true;

    const std::shared_ptr<platform::ServiceManager> serviceManager = m_serviceManager;
    QPointer<AppUsageTracker> tracker(this);
    m_hardLockRelaunchAgentQueue->start([serviceManager, tracker, enabled] {
        const std::optional<QString> failure =
            enabled ? serviceManager->installRelaunchAgent() : serviceManager->removeRelaunchAgent();
        const bool fileExists = serviceManager->relaunchAgentExists();
        QMetaObject::invokeMethod(
            qApp, [tracker, enabled, failure, fileExists] {
                if (tracker)
                    tracker->finishHardLockRelaunchAgentOperation(enabled, failure, fileExists);
            },
            Qt::QueuedConnection);
    });
}

void AppUsageTracker::finishHardLockRelaunchAgentOperation(bool enabled, const std::optional<QString>& failure,
                                                           bool fileExists)
{
    m_hardLockRelaunchAgentEnabled = enabled ? !failure && fileExists : fileExists;
    m_hardLockRelaunchAgentOperationInFlight = false;
    if (failure)
        setErrorMessage(*failure);
    // A wish that arrived meanwhile is weighed against what is now in place.
    if (const std::optional<bool> pending = std::exchange(m_pendingHardLockRelaunchAgentState, std::nullopt))
        setHardLockRelaunchAgentEnabled(*pending);
}

} // namespace vesper
