#pragma once

#include "model/BlockedTargets.h"
#include "platform/Date.h"
#include "tracker/WebsiteEnforcer.h"
#include "tracking/ClockJump.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

namespace vesper {

namespace platform {
class Clock;
class LoginItem;
class WallClockAlarm;
class Workspace;
struct RunningApplication;
} // namespace platform

namespace tracker {

class ApplicationEnforcer;
class DayRefresh;
class ErrorReport;
class FieldPublisher;
class HardLockRelaunchAgent;
class RuleBook;
class SessionRecorder;
struct StartRulePass;
class TimelineFeed;
class UsageDay;

/// The events of the desktop and the timers: the frontmost application and page become the open session, the
/// checkpoint saves and refreshes, the day rolls over, the active blocks are evaluated, and while a lock or a website
/// row holds, the enforcement timers end blocked applications and redirect blocked pages. A wall-clock alarm wakes it
/// at the instant the rules' answer next changes, whatever holds now, and the wall clock being set or the machine
/// waking has it judge at once. Reached as AppUsageTracker::loop(); it publishes the active application's name and
/// the time of the last refresh (kept by the day's refresh). It works over the parts it is given, the day's refresh
/// among them, so it is built and driven without a tracker around it.
class TrackingLoop final : public QObject
{
public:
    /// The timers, in seconds.
    static constexpr double checkpointTimerInterval = 15;
    static constexpr double checkpointInterval = 30;
    static constexpr double hardEnforcementInterval = 0.5;
    static constexpr double websiteEnforcementInterval = 1;

    struct Parts
    {
        RuleBook& rules;
        SessionRecorder& sessions;
        UsageDay& day;
        TimelineFeed& timeline;
        HardLockRelaunchAgent& relaunch;
        ApplicationEnforcer& killer;
        WebsiteEnforcer& websites;
        ErrorReport& errors;
        const FieldPublisher& publisher;
        /// Every "now" of the loop.
        const platform::Clock& clock;
        /// The selected day read again and what shows it refreshed, after a save, at a rollover and at the start.
        DayRefresh& dayRefresh;
    };
    struct Settings
    {
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::LoginItem> loginItem;
        /// Rings at the next change of the rules' answer and tells of changes of the wall clock.
        std::shared_ptr<platform::WallClockAlarm> alarm;
        bool shouldApplySystemWebsiteBlocking = false;
        bool shouldManageSystemLoginItem = false;
    };
    TrackingLoop(Parts parts, Settings settings);

    const QString& activeApplicationName() const { return m_activeApplicationName; }
    void publishActiveApplicationName(const QString& name);
    void publishLastRefresh(Date now);
    bool shouldApplySystemWebsiteBlocking() const { return m_settings.shouldApplySystemWebsiteBlocking; }
    bool shouldManageSystemLoginItem() const { return m_settings.shouldManageSystemLoginItem; }
    bool didStartTracking() const { return m_didStartTracking; }
    /// While held, the browsers are given no rules before startTracking(), whose pass gives them.
    void holdWebsiteRulesUntilStart(bool held) { m_websiteRulesHeldUntilStart = held; }

    // The desktop's events and the checkpoint.
    void startTracking();
    void performCheckpoint();
    void handleFrontmostApplication(Date now);
    void handleDayRolloverIfNeeded(std::optional<Date> now = std::nullopt);

    // The active blocks.
    /// A pass made ahead (the start's) is taken instead of making it again when it was made over the same input.
    void refreshActiveBlocks(Date now, bool evaluateUsageLimits, const StartRulePass* madeAhead = nullptr);
    void removeExpiredBlocks(Date now);
    /// Rows were taken out at once: the enforcement timers follow, and the browser's rules too when websites left.
    void followReleasedRows(Date now, bool websitesChanged);

    // Enforcement.
    bool hasHardEnforcementTimer() const { return m_hardEnforcementTimer != nullptr; }
    bool hasWebsiteEnforcementTimer() const { return m_websiteEnforcementTimer != nullptr; }
    /// How long the enforcement timers wait before their next tick, in milliseconds; nothing without the timer.
    /// A tick that found nothing to enforce while the rules stay quiet waits until a pass is next due, so that
    /// nothing wakes the application at rest for nothing; the desktop's events and a pass that changed something
    /// bring the timers back to their interval.
    std::optional<int> hardEnforcementWait() const;
    std::optional<int> websiteEnforcementWait() const;
    /// The timers' ticks.
    void performHardEnforcementTick();
    void performWebsiteEnforcementTick();
    void updateHardEnforcementTimer(Date now);
    /// Shows why the adult-site list cannot be used, when it cannot; kept through the reload of the same handler.
    void reportUnusableAdultSiteList();
    /// Returns whether some running application was blocked.
    bool enforceBlocksOnRunningApplications(Date now);
    bool enforceBlock(const platform::RunningApplication& application, Date now);
    /// Returns whether the page in front is blocked.
    bool enforceFrontmostApplication();
    std::optional<BlockedApp> blockedApp(const platform::RunningApplication& application, Date now) const;

private:
    void handleApplicationActivation(qint32 processIdentifier);
    void handleSessionResignActive();
    void handleSessionBecomeActive();
    void handleApplicationWillTerminate();
    /// The desktop's windows went out of sight, or an unnamed window came in front: no application collects time.
    void handleSightChange();
    /// Brings the banner's notices about what Vesperan cannot see up to date: the reason it is blind, else an
    /// unnamed window in front while a block is active (a block cannot reach what cannot be named).
    void reportSight();
    /// Raises the notice under the cause of its spell, begun when it was first raised, or withdraws it: the spell
    /// ends.
    void raiseForSpell(std::optional<QString>& cause, const QString& kind, const std::optional<QString>& notice);
    void handleFrontmostApplicationChange(const platform::RunningApplication& application, Date now);
    /// The desktop says nothing is in front, or nothing Vesperan can name: the open session ends now.
    void followNothingInFront(Date now);
    /// The rules' answer may have changed: the alarm at its next change rang, the wall clock was set, or the machine
    /// woke. The checkpoint runs at once and the running applications are swept, whatever timer holds.
    void handleRuleChangeWake();
    void refreshActiveBrowserSession(Date now);
    bool setLoginItemEnabled(bool enabled);
    static QString activeApplicationDisplayName(const QString& appName, const std::optional<QString>& focusedURL);
    void handleDayBoundaryChange(Date now);
    void updateWebsiteEnforcementTimer(Date now);
    void updateWebsiteBlocking(bool force);
    /// The row that blocks the page now, by the website verdict over the rows in force less what a break releases.
    std::optional<BlockedWebsite> blockedWebsite(const QString& focusedURL, Date now) const;
    void installWorkspaceObservers();
    void followFrontmostApplication(const platform::RunningApplication& application, Date now);
    /// Works out when the open session uses up an allowance, reading today's use only when it counts toward one.
    void updateUsageLimitMoment(Date now);
    /// Sets the alarm to the next change of the rules' answer or the usage-limit moment, whichever comes first.
    void scheduleRuleChangeAlarm(Date now);
    QTimer* makeSoonTimer(void (TrackingLoop::*tick)());
    QTimer* makeRepeatingTimer(double interval, Qt::TimerType type, void (TrackingLoop::*tick)());
    /// After a tick: its interval while it found something or the rules may change, else until they may.
    void paceEnforcementTimer(QTimer* timer, double interval, bool foundSomething, Date now);
    /// Something happened that a tick may find: both timers tick at their interval again.
    void wakeEnforcementTimers();
    /// After a pass that found nothing new: the ticks that rest wait until the pass it moved on is due.
    void restEnforcementTimers(Date now);
    /// Tracking runs, website blocking applies here, and some website row exists.
    bool isEnforcingWebsites() const;
    /// Judges the page in front, read once by the caller, and has a blocked one redirected.
    bool enforceFrontmostPage(const platform::RunningApplication& front, const WebsiteEnforcer::Page& page);
    Date now() const;
    /// Reads both clocks, and when the wall clock was set since the loop last read them (it moved further than the
    /// monotonic clock), ends the open session where the time that passed ends and goes on at the new instant before
    /// anything uses it. Returns the wall clock's instant. Every event and tick of the loop takes its "now" here: the
    /// kernel's word of a change wakes the loop, and the next tick finds a change nobody announced.
    Date readClockEndingSessionOnJump();

    Parts m_parts;
    Settings m_settings;
    QString m_activeApplicationName = QStringLiteral("Waiting for app focus...");
    bool m_didStartTracking = false;
    bool m_websiteRulesHeldUntilStart = false;
    QTimer* m_checkpointTimer = nullptr;
    QTimer* m_hardEnforcementTimer = nullptr;
    QTimer* m_websiteEnforcementTimer = nullptr;
    /// Zero-time single shots that run the ticks at once, outside the caller's stack.
    QTimer* m_hardTickSoon = nullptr;
    QTimer* m_websiteTickSoon = nullptr;
    std::optional<Date> m_usageLimitReachedAt;
    /// The causes under which reportSight() raised its notices, while they last, and how many spells began.
    std::optional<QString> m_blindCause;
    std::optional<QString> m_unnamedWindowCause;
    int m_sightSpells = 0;
    /// What the alarm was last set to.
    std::optional<Date> m_alarmAt;
    /// The clocks as readClockEndingSessionOnJump() last read them.
    std::optional<ClockReading> m_lastReading;
};

} // namespace tracker

} // namespace vesper
