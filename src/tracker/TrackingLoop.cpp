#include "tracker/AppUsageTracker.h"

#include "platform/BrowserTabs.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/WebsiteAddress.h"

#include <QCoreApplication>
#include <QTimer>

namespace vesper {

namespace {

int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}

} // namespace

void AppUsageTracker::startTracking()
{
    if (m_didStartTracking)
        return;
    m_didStartTracking = true;
    installWorkspaceObservers();
    // A coarse timer may fire up to 5% late: the checkpoint tolerates seconds of slack.
    m_checkpointTimer =
        makeRepeatingTimer(checkpointTimerInterval, Qt::CoarseTimer, &AppUsageTracker::performCheckpoint);
    handleFrontmostApplication(now());
    reloadUsage(false, false);
    setLoginItemEnabled(true);
    updateHardEnforcementTimer(now());
    updateWebsiteEnforcementTimer(now());
    refreshActiveBlocks(now(), true);
    enforceFrontmostApplication();
    refreshTimeline(now(), true);
}

void AppUsageTracker::installWorkspaceObservers()
{
    if (m_workspace) {
        platform::Workspace* workspace = m_workspace.get();
        connect(workspace, &platform::Workspace::applicationActivated, this, [this](qint32 processIdentifier) {
            HandlerScope scope(m_errors);
            handleApplicationActivation(processIdentifier);
        });
        connect(workspace, &platform::Workspace::applicationLaunched, this, [this](qint32 processIdentifier) {
            HandlerScope scope(m_errors);
            if (processIdentifier == platform::Workspace::kUnknownProcess)
                return;
            if (const std::optional<platform::RunningApplication> application =
                    m_workspace->runningApplication(processIdentifier))
                enforceBlock(*application, now());
        });
        connect(workspace, &platform::Workspace::sessionDidResignActive, this, [this] {
            HandlerScope scope(m_errors);
            handleSessionResignActive();
        });
        connect(workspace, &platform::Workspace::sessionDidBecomeActive, this, [this] {
            HandlerScope scope(m_errors);
            handleSessionBecomeActive();
        });
        connect(workspace, &platform::Workspace::didWake, this, [this] { performCheckpoint(); });
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            HandlerScope scope(m_errors);
            handleApplicationWillTerminate();
        });
    }
}

QTimer* AppUsageTracker::makeRepeatingTimer(double interval, Qt::TimerType type, void (AppUsageTracker::*tick)())
{
    auto* timer = new QTimer(this);
    timer->setInterval(milliseconds(interval));
    timer->setTimerType(type);
    connect(timer, &QTimer::timeout, this, [this, tick] {
        HandlerScope scope(m_errors);
        (this->*tick)();
    });
    timer->start();
    return timer;
}

void AppUsageTracker::performHardEnforcementTick()
{
    const Date now = this->now();
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, false);
    enforceBlocksOnRunningApplications(now);
}

void AppUsageTracker::performWebsiteEnforcementTick()
{
    const Date now = this->now();
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, false);
    enforceFrontmostApplication();
}

void AppUsageTracker::handleApplicationActivation(qint32 processIdentifier)
{
    const Date now = this->now();
    std::optional<platform::RunningApplication> application;
    if (processIdentifier != platform::Workspace::kUnknownProcess && m_workspace)
        application = m_workspace->runningApplication(processIdentifier);
    if (application)
        handleFrontmostApplicationChange(*application, now);
    else
        handleFrontmostApplication(now);
}

void AppUsageTracker::handleSessionResignActive()
{
    const Date now = this->now();
    finishActiveSession(now, false);
    publishActiveApplicationName(QStringLiteral("Session inactive"));
    publishLastRefresh(now);
    refreshTimeline(now, false);
}

void AppUsageTracker::handleSessionBecomeActive()
{
    handleFrontmostApplication(now());
}

void AppUsageTracker::handleApplicationWillTerminate()
{
    finishActiveSession(now(), false);
}

void AppUsageTracker::performCheckpoint()
{
    HandlerScope scope(m_errors);
    const Date now = this->now();
    handleDayRolloverIfNeeded(now);
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, true);
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    updateWebsiteBlocking(false);
    refreshActiveBrowserSession(now);
    enforceFrontmostApplication();
    publishLastRefresh(now);
    refreshTimeline(now, false);
    refreshUsageSummary(now, false);
    if (m_sessions.activeSession() && now - m_sessions.activeSession()->start >= checkpointInterval)
        finishActiveSession(now, true);
}

void AppUsageTracker::handleFrontmostApplication(Date now)
{
    const std::optional<platform::RunningApplication> front =
        m_workspace ? m_workspace->frontmostApplication() : std::nullopt;
    if (!front) {
        publishActiveApplicationName(QStringLiteral("No active app"));
        publishLastRefresh(now);
        refreshTimeline(now, false);
        return;
    }
    handleFrontmostApplicationChange(*front, now);
}

void AppUsageTracker::handleFrontmostApplicationChange(const platform::RunningApplication& application, Date now)
{
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    const QString name = application.localizedName.value_or(bundleIdentifier);

    if (isIgnoredApplication(bundleIdentifier, name)) {
        finishActiveSession(now, false);
        publishActiveApplicationName(QStringLiteral("Session inactive"));
        publishLastRefresh(now);
        refreshTimeline(now, false);
        return;
    }
    if (enforceBlock(application, now))
        return;
    // The page is read once, for the page check and for the session.
    const tracker::WebsiteEnforcer::Page page = m_websites.readPage(application);
    enforceFrontmostPage(application, page);

    std::optional<QString> focusedURL = page.url;
    if (isIgnorableBrowserURLString(focusedURL))
        focusedURL.reset();
    const QString displayName = activeApplicationDisplayName(name, focusedURL);

    if (m_sessions.activeSession() && m_sessions.activeSession()->bundleIdentifier == bundleIdentifier &&
        m_sessions.activeSession()->focusedURL == focusedURL) {
        publishActiveApplicationName(displayName);
        publishLastRefresh(now);
        refreshTimeline(now, false);
        return;
    }

    const std::optional<DateInterval> saved = finishActiveSession(now, false);
    beginActiveSession(ActiveSession{name, bundleIdentifier, focusedURL, now});
    publishActiveApplicationName(displayName);
    publishLastRefresh(now);
    refreshTimeline(now, false);
    if (shouldReloadAfterSessionSave(saved, now))
        reloadUsage(false, false);
}

void AppUsageTracker::refreshActiveBrowserSession(Date now)
{
    if (!m_sessions.activeSession() || !m_workspace)
        return;
    const std::optional<platform::RunningApplication> front = m_workspace->frontmostApplication();
    if (!front || bundleIdentifierOrUnknown(front->bundleIdentifier) != m_sessions.activeSession()->bundleIdentifier)
        return;
    if (!front->bundleIdentifier || !m_websites.tabs() ||
        !m_websites.tabs()->isSupportedBrowser(*front->bundleIdentifier))
        return;
    handleFrontmostApplicationChange(*front, now);
}

bool AppUsageTracker::setLoginItemEnabled(bool enabled)
{
    if (!m_shouldManageSystemLoginItem || !enabled || !m_loginItem)
        return true;
    if (m_loginItem->status() == platform::LoginItem::Status::enabled)
        return true;
    if (const std::optional<QString> failure = m_loginItem->registerItem()) {
        setErrorMessage(QStringLiteral("Start at login update failed: ") + *failure);
        return false;
    }
    return true;
}

void AppUsageTracker::handleDayRolloverIfNeeded(std::optional<Date> instant)
{
    const Date now = instant.value_or(this->now());
    if (m_day.followRollover(now))
        reloadUsage(true, true);
}

QString AppUsageTracker::activeApplicationDisplayName(const QString& appName, const std::optional<QString>& focusedURL)
{
    const QString title = sessionTitle(appName, focusedURL);
    if (title == appName)
        return appName;
    return appName + QStringLiteral(" (") + title + u')';
}

} // namespace vesper
