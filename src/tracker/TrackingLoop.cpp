/*
 * Turns desktop events, alarms and timers into usage sessions, block rows and enforcement. An
 * event or tick reads the clock once, through a check for clock changes, and hands that instant
 * down the calls it makes. Application changes end or continue the open session, while checkpoints
 * and ticks refresh the block rows, act on what runs or is in front, and work out how long the
 * enforcement timers may rest. The rule book, session recorder and other parts are shared through
 * m_parts, so a refresh must come before the enforcement that relies on its rows. Enforcement
 * timers and the alarm are set only once startTracking has run.
 */
#include "tracker/TrackingLoop.h"

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/ApplicationVerdict.h"
#include "blocking/rules/QuietPeriods.h"
#include "blocking/rules/TodayUsage.h"
#include "blocking/websites/WebsiteRules.h"
#include "platform/BrowserTabs.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/LoginItem.h"
#include "platform/WallClockAlarm.h"
#include "platform/Workspace.h"
#include "tracker/ApplicationEnforcer.h"
#include "tracker/DayRefresh.h"
#include "tracker/ErrorReport.h"
#include "tracker/HardLockRelaunchAgent.h"
#include "tracker/PublishedFields.h"
#include "tracker/RuleBook.h"
#include "tracker/SessionRecorder.h"
#include "tracker/StartRulePass.h"
#include "tracker/TimelineFeed.h"
#include "tracker/UsageDay.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/UsageDatabase.h"
#include "tracking/WebsiteAddress.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesper::tracker {

namespace {

// Fractions of a millisecond are cut off, so 0.25 s gives 250 and 0.0004 s gives 0. Timer
// intervals are later compared for equality with this result, so both sides must come from here.
int milliseconds(double seconds)
{
    return static_cast<int>(seconds * 1000);
}

} // namespace

TrackingLoop::TrackingLoop(Parts parts, Settings settings) : m_parts(parts), m_settings(std::move(settings)) {}

Date TrackingLoop::now() const
{
    return m_parts.clock.now();
}

// Wall and monotonic time are read together, because a jump shows only when the two are compared
// with the previous pair. The first call has no earlier pair and so finds no jump. When one is
// found, the sessions follow it and the day is reloaded before the caller gets its instant, so the
// caller goes on with state that fits the new clock.
Date TrackingLoop::readClockEndingSessionOnJump()
{
    const ClockReading reading{m_parts.clock.now(), m_parts.clock.monotonicSeconds()};
    // The new reading is stored before anything reacts to the jump, so the next call measures from
    // here and the same jump is not handled twice.
    const std::optional<ClockReading> earlier = std::exchange(m_lastReading, reading);
    const std::optional<ClockJump> jump = earlier ? clockJumpBetween(*earlier, reading) : std::nullopt;
    if (!jump)
        return reading.wall;
    // Each branch subtracts the earlier instant from the later one, so the logged figure is
    // positive: passed until 12:00:00 and resumed at 11:50:00 is logged as set back 600 s.
    if (jump->isBackward())
        qCInfo(logging::tracking,
               "The wall clock was set back %.0f s: stored sessions stay, and time is recorded only where none lies",
               jump->passedUntil - jump->resumedAt);
    else
        qCInfo(logging::tracking, "The wall clock was set forward %.0f s: the time in between is nobody's use",
               jump->resumedAt - jump->passedUntil);
    m_parts.sessions.followClockJump(*jump);
    // Whatever the alarm was set to was worked out on the clock before the change.
    m_alarmAt.reset();
    m_parts.dayRefresh.reload(true, true);
    return reading.wall;
}

void TrackingLoop::publishActiveApplicationName(const QString& name)
{
    m_parts.publisher.publish(m_activeApplicationName, name, Field::ActiveApplicationName);
}

void TrackingLoop::publishLastRefresh(Date now)
{
    m_parts.dayRefresh.publishLastRefresh(now);
}

// Runs its body once, and later calls return at the flag. The order matters: the soon timers must
// exist before an enforcement timer is first made, because making one starts its soon timer, and
// the first session is begun before the blocks and the usage limit are worked out.
void TrackingLoop::startTracking()
{
    if (m_didStartTracking)
        return;
    // Set before the steps below, because the enforcement timers, the limit moment, the alarm and
    // the page check all do nothing while it is false.
    m_didStartTracking = true;
    m_hardTickSoon = makeSoonTimer(&TrackingLoop::performHardEnforcementTick);
    m_websiteTickSoon = makeSoonTimer(&TrackingLoop::performWebsiteEnforcementTick);
    installWorkspaceObservers();
    // A coarse timer may fire up to 5% late: the checkpoint tolerates seconds of slack.
    m_checkpointTimer = makeRepeatingTimer(checkpointTimerInterval, Qt::CoarseTimer, &TrackingLoop::performCheckpoint);
    handleFrontmostApplication(readClockEndingSessionOnJump());
    m_parts.dayRefresh.reload(false, false);
    setLoginItemEnabled(true);
    updateHardEnforcementTimer(now());
    updateWebsiteEnforcementTimer(now());
    refreshActiveBlocks(now(), true);
    // The application in front was already judged when its session began, but the refresh just
    // above may have added rows since, so its page is checked once more.
    enforceFrontmostApplication();
    m_parts.timeline.refreshTimeline(now(), true);
    updateUsageLimitMoment(now());
    scheduleRuleChangeAlarm(now());
}

// Each connection names this object as its context, so Qt drops it when the loop is destroyed.
// Without a workspace or an alarm those signals are left out, and the checkpoint timer still does
// its work.
void TrackingLoop::installWorkspaceObservers()
{
    if (m_settings.workspace) {
        platform::Workspace* workspace = m_settings.workspace.get();
        connect(workspace, &platform::Workspace::applicationActivated, this, [this](qint32 processIdentifier) {
            ErrorReport::HandlerScope scope(m_parts.errors);
            // The save, the limits and the pages shown ask the store's version several times a switch.
            const UsageDatabase::OtherCommitsLookedForOnce lookOnce(m_parts.sessions.database());
            // An activation can bring a blocked page in front, which a resting timer would notice
            // only at the end of its long wait.
            wakeEnforcementTimers();
            handleApplicationActivation(processIdentifier);
        });
        connect(workspace, &platform::Workspace::applicationLaunched, this, [this](qint32 processIdentifier) {
            ErrorReport::HandlerScope scope(m_parts.errors);
            // The launch is judged before the timers are touched: a blocked program waits for nothing else.
            if (processIdentifier != platform::Workspace::kUnknownProcess) {
                if (const std::optional<platform::RunningApplication> application =
                        m_settings.workspace->runningApplication(processIdentifier))
                    enforceBlock(*application, readClockEndingSessionOnJump());
            }
            wakeEnforcementTimers();
        });
        // What the sweep of the running applications finds changes with them: a blocked application that shows a
        // window again without a launch is looked for at once.
        connect(workspace, &platform::Workspace::runningApplicationsChanged, this, [this] {
            m_parts.websites.forgetEndedBrowsers(m_settings.workspace->runningApplications());
            wakeEnforcementTimers();
            // No hard timer means no hard lock, so there is nothing to sweep for. Starting the
            // soon timer again while it is pending restarts it, so a burst of changes within one
            // turn of the event loop leads to one sweep.
            if (m_hardEnforcementTimer)
                m_hardTickSoon->start();
        });
        connect(workspace, &platform::Workspace::sessionDidResignActive, this, [this] {
            ErrorReport::HandlerScope scope(m_parts.errors);
            handleSessionResignActive();
        });
        connect(workspace, &platform::Workspace::sessionDidBecomeActive, this, [this] {
            ErrorReport::HandlerScope scope(m_parts.errors);
            wakeEnforcementTimers();
            handleSessionBecomeActive();
        });
        // handleRuleChangeWake opens its own error scope, so none is opened here. The timers go
        // back to their short interval first, since their long waits were worked out before the
        // sleep.
        connect(workspace, &platform::Workspace::didWake, this, [this] {
            wakeEnforcementTimers();
            handleRuleChangeWake();
        });
        connect(workspace, &platform::Workspace::sightChanged, this, [this] {
            ErrorReport::HandlerScope scope(m_parts.errors);
            handleSightChange();
        });
    }
    // A ring and a change of the wall clock share one handler, because after either the stored
    // alarm moment no longer counts and everything has to be worked out from the present time.
    if (platform::WallClockAlarm* alarm = m_settings.alarm.get()) {
        connect(alarm, &platform::WallClockAlarm::rang, this, &TrackingLoop::handleRuleChangeWake);
        connect(alarm, &platform::WallClockAlarm::wallClockChanged, this, &TrackingLoop::handleRuleChangeWake);
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            ErrorReport::HandlerScope scope(m_parts.errors);
            handleApplicationWillTerminate();
        });
    }
}

// The timer is a child of this object, which owns it, and it is already running when returned. Its
// first tick comes a full interval later, so a caller that needs one at once also starts a soon
// timer. The error scope is opened here, so a tick method need not open one.
QTimer* TrackingLoop::makeRepeatingTimer(double interval, Qt::TimerType type, void (TrackingLoop::*tick)())
{
    auto* timer = new QTimer(this);
    timer->setInterval(milliseconds(interval));
    timer->setTimerType(type);
    connect(timer, &QTimer::timeout, this, [this, tick] {
        ErrorReport::HandlerScope scope(m_parts.errors);
        (this->*tick)();
    });
    timer->start();
    return timer;
}

// A single shot with no delay fires when control returns to the event loop. The tick therefore
// runs after the handler that asked for it has finished, never in the middle of it. The timer is
// returned stopped, and whoever needs the tick starts it.
QTimer* TrackingLoop::makeSoonTimer(void (TrackingLoop::*tick)())
{
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, [this, tick] {
        ErrorReport::HandlerScope scope(m_parts.errors);
        (this->*tick)();
    });
    return timer;
}

// The checkpoint brings the rows up to date first, and the sweep then acts on them. The outer
// scope also covers the sweep, which the checkpoint's own scope would not.
void TrackingLoop::handleRuleChangeWake()
{
    ErrorReport::HandlerScope scope(m_parts.errors);
    // Whatever the alarm was set to has rung or may be wrong now.
    m_alarmAt.reset();
    performCheckpoint();
    // Where a lock began, its applications end now rather than at the timer's first tick.
    enforceBlocksOnRunningApplications(now());
}

// Finds when the open session would use up a limit if it simply went on, from what one second of
// it counts for and what today has already used. Without a usage limit rule, without tracking or
// without an open session the moment stays unset. Call it before scheduleRuleChangeAlarm, which
// reads the result.
void TrackingLoop::updateUsageLimitMoment(Date now)
{
    m_usageLimitReachedAt.reset();
    const bool anyUsageLimit = std::ranges::any_of(m_parts.rules.recurringBlocks(), [](const RecurringBlock& rule) {
        return rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    });
    if (!anyUsageLimit || !m_didStartTracking)
        return;
    const std::optional<AppUsageSession> open = m_parts.sessions.activeSessionUntil(now);
    if (!open)
        return;
    // One second of the open session from now on, as today's use would count it.
    AppUsageSession next = *open;
    // Only the span of the copy is replaced. Everything else stays as in the open session, so the
    // second is counted the way the session itself would be.
    next.start = now;
    next.end = now + 1;
    const UsagePair perSecond = accumulateUsage({next}, DateInterval{now, now + 1});
    TodayUsage usedToday = m_parts.sessions.todayUsageOnDemand(now);
    m_usageLimitReachedAt =
        vesper::usageLimitReachedAt(m_parts.rules.recurringBlocks(), m_parts.rules.appGroups(),
                                    m_parts.rules.activeRecurringBlockIDs(), perSecond, usedToday, now);
}

// Rings at the next rule change or at the usage limit moment, whichever comes first. At 17:00,
// with a rule change at 18:00 and a limit at 17:20, it is set to 17:20. A limit moment that is not
// ahead of now is left out, or the alarm would be set to a time already gone.
void TrackingLoop::scheduleRuleChangeAlarm(Date now)
{
    if (!m_didStartTracking || !m_settings.alarm)
        return;
    Date at = m_parts.rules.nextRuleChangeAt(now);
    if (m_usageLimitReachedAt && *m_usageLimitReachedAt > now)
        at = std::min(at, *m_usageLimitReachedAt);
    // Many paths end here with the same answer, and the alarm is then left alone. This is why
    // m_alarmAt must be cleared after a ring or a clock change: otherwise an equal moment would be
    // taken as already set.
    if (m_alarmAt == at)
        return;
    m_alarmAt = at;
    m_settings.alarm->ringAt(at);
}

// Expired rows go and the rows are refreshed before the sweep, so that it acts on the rules of
// this instant. Usage limits are left to the checkpoint.
void TrackingLoop::performHardEnforcementTick()
{
    const Date now = readClockEndingSessionOnJump();
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, false);
    const bool killed = enforceBlocksOnRunningApplications(now);
    // A termination still pending counts as something found, so the tick keeps its short interval
    // until the killer lists none.
    paceEnforcementTimer(m_hardEnforcementTimer, hardEnforcementInterval,
                         killed || !m_parts.killer.pendingTerminationPIDs().isEmpty(), now);
}

void TrackingLoop::performWebsiteEnforcementTick()
{
    const Date now = readClockEndingSessionOnJump();
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, false);
    const bool blocked = enforceFrontmostApplication();
    paceEnforcementTimer(m_websiteEnforcementTimer, websiteEnforcementInterval, blocked, now);
}

// A tick that found something, or has no future pass to wait for, keeps its normal interval.
// Otherwise the timer sleeps until the next pass is due or the first row ends. With an interval of
// 1 s, a pass due in 300 s and a row ending in 90 s, the wait becomes 90000 ms.
void TrackingLoop::paceEnforcementTimer(QTimer* timer, double interval, bool foundSomething, Date now)
{
    // The refresh earlier in the same tick may have ended the need for the timer and cleared the
    // pointer.
    if (!timer)
        return;
    // The running applications and the page in front change only with the desktop's events and the browser's
    // reports, which wake the timers; the rows change only when a pass is due (their renewal, the quiet period's
    // end) or with a pass that wakes them. Until then a tick would find what this one found: nothing.
    int wait = milliseconds(interval);
    const std::optional<Date> passDueAt = m_parts.rules.nextPassDueAt();
    if (!foundSomething && passDueAt && *passDueAt > now) {
        // A row also ends on time when no rule's end names it.
        Date wakeAt = *passDueAt;
        const auto earlier = [&](const auto& rows) {
            for (const auto& row : rows) {
                if (row.blockedUntil > now && row.blockedUntil < wakeAt)
                    wakeAt = row.blockedUntil;
            }
        };
        earlier(m_parts.rules.blockedApps());
        earlier(m_parts.rules.blockedWebsites());
        // Rounding up keeps the tick from coming just before the moment it waits for, when it
        // would find nothing changed: 2.0004 s becomes 2001 ms. The larger value wins, so a moment
        // very close by does not push the wait below the normal interval.
        wait = std::max(wait, static_cast<int>(std::ceil((wakeAt - now) * 1000)));
    }
    // Starting a timer begins its countdown anew, so one that already has the right interval is
    // left running.
    if (timer->interval() != wait)
        timer->start(wait);
}

// Timers already at their short interval are not restarted. Otherwise a steady run of events would
// keep pushing the next tick back.
void TrackingLoop::wakeEnforcementTimers()
{
    if (m_hardEnforcementTimer && m_hardEnforcementTimer->interval() != milliseconds(hardEnforcementInterval))
        m_hardEnforcementTimer->start(milliseconds(hardEnforcementInterval));
    if (m_websiteEnforcementTimer && m_websiteEnforcementTimer->interval() != milliseconds(websiteEnforcementInterval))
        m_websiteEnforcementTimer->start(milliseconds(websiteEnforcementInterval));
}

// Used after a quiet pass, which may have moved the moment the next pass is due, so a resting
// timer needs its wait worked out again.
void TrackingLoop::restEnforcementTimers(Date now)
{
    // A tick at its interval has something to do (it was woken, or found something): it stays so.
    if (m_hardEnforcementTimer && m_hardEnforcementTimer->interval() != milliseconds(hardEnforcementInterval))
        paceEnforcementTimer(m_hardEnforcementTimer, hardEnforcementInterval, false, now);
    if (m_websiteEnforcementTimer && m_websiteEnforcementTimer->interval() != milliseconds(websiteEnforcementInterval))
        paceEnforcementTimer(m_websiteEnforcementTimer, websiteEnforcementInterval, false, now);
}

// Gives the interval the timer is set to, not the time left until its next tick. Empty means no
// hard enforcement timer exists.
std::optional<int> TrackingLoop::hardEnforcementWait() const
{
    return m_hardEnforcementTimer ? std::optional(m_hardEnforcementTimer->interval()) : std::nullopt;
}

std::optional<int> TrackingLoop::websiteEnforcementWait() const
{
    return m_websiteEnforcementTimer ? std::optional(m_websiteEnforcementTimer->interval()) : std::nullopt;
}

// The application named by the event is preferred. When the process is unknown or can no longer be
// looked up, the workspace is asked what is in front instead.
void TrackingLoop::handleApplicationActivation(qint32 processIdentifier)
{
    const Date now = readClockEndingSessionOnJump();
    std::optional<platform::RunningApplication> application;
    if (processIdentifier != platform::Workspace::kUnknownProcess && m_settings.workspace)
        application = m_settings.workspace->runningApplication(processIdentifier);
    if (application)
        handleFrontmostApplicationChange(*application, now);
    else
        handleFrontmostApplication(now);
}

// The open session ends here and none replaces it. A checkpoint in the meantime does not begin one
// either, since refreshActiveBrowserSession needs an open session.
void TrackingLoop::handleSessionResignActive()
{
    const Date now = readClockEndingSessionOnJump();
    m_parts.sessions.finishActiveSession(now, false);
    updateUsageLimitMoment(now);
    scheduleRuleChangeAlarm(now);
    publishActiveApplicationName(QStringLiteral("Session inactive"));
    publishLastRefresh(now);
    m_parts.timeline.refreshTimeline(now, false);
}

void TrackingLoop::handleSessionBecomeActive()
{
    handleFrontmostApplication(readClockEndingSessionOnJump());
}

void TrackingLoop::handleApplicationWillTerminate()
{
    m_parts.sessions.finishActiveSession(readClockEndingSessionOnJump(), false);
}

// Reached only through the workspace's own signal, so the workspace exists here. reportSight
// checks for itself because refreshActiveBlocks also calls it, with or without a workspace.
void TrackingLoop::handleSightChange()
{
    reportSight();
    if (m_settings.workspace->blindness() || m_settings.workspace->unnamedFrontWindow())
        followNothingInFront(readClockEndingSessionOnJump());
}

void TrackingLoop::followNothingInFront(Date now)
{
    // The time from here on belongs to no application Vesperan can name: the open session ends now, as it would
    // when another application came in front, and none begins until one does.
    const std::optional<DateInterval> saved = m_parts.sessions.finishActiveSession(now, false);
    publishActiveApplicationName(QStringLiteral("No active app"));
    publishLastRefresh(now);
    m_parts.timeline.refreshTimeline(now, false);
    if (m_parts.sessions.shouldReloadAfterSessionSave(saved, now))
        m_parts.dayRefresh.afterSessionSave();
    // With the session ended no allowance is being used up, so the limit moment is cleared and the
    // alarm falls back to the next rule change.
    updateUsageLimitMoment(now);
    scheduleRuleChangeAlarm(now);
}

// Being blind comes first, and the window is asked about only when sight is there, so the two
// notices are not up together. An unnamed window matters only while some block is active.
// Otherwise an empty notice is passed on, which withdraws an earlier one.
void TrackingLoop::reportSight()
{
    if (!m_settings.workspace)
        return;
    const std::optional<QString> blindness = m_settings.workspace->blindness();
    const std::optional<QString> window = blindness ? std::nullopt : m_settings.workspace->unnamedFrontWindow();
    raiseForSpell(m_blindCause, QStringLiteral("blind"), blindness);
    raiseForSpell(m_unnamedWindowCause, QStringLiteral("unnamed-window"),
                  window && !m_parts.rules.activeBlockEntries().isEmpty()
                      ? std::optional<QString>(QStringLiteral("A window of %1 is in front, and Vesperan cannot tell "
                                                              "which program it belongs to: it is neither followed "
                                                              "nor blocked.")
                                                   .arg(*window))
                      : std::nullopt);
}

// The cause is the caller's own field and lasts as long as the spell. An empty notice withdraws
// the cause and clears it, or does nothing if no spell was open. Both kinds share one counter:
// from 0, a blind spell gets sight.blind.1, an unnamed window after it sight.unnamed-window.2, and
// the next blind spell sight.blind.3.
void TrackingLoop::raiseForSpell(std::optional<QString>& cause, const QString& kind,
                                 const std::optional<QString>& notice)
{
    if (!notice) {
        if (cause)
            m_parts.errors.withdrawCause(*std::exchange(cause, std::nullopt));
        return;
    }
    // Each spell is a cause of its own: dismissed, its notice stays away until the spell ends and another begins.
    if (!cause)
        cause = QStringLiteral("sight.%1.%2").arg(kind).arg(++m_sightSpells);
    m_parts.errors.raiseNotice(*cause, *notice);
}

// The full pass, run by the checkpoint timer and on wakes and alarms. The day and the rows are
// settled first, then the page in front is judged, and the limit moment and alarm come last
// because they depend on the session and rows left by the earlier steps.
void TrackingLoop::performCheckpoint()
{
    ErrorReport::HandlerScope scope(m_parts.errors);
    const UsageDatabase::OtherCommitsLookedForOnce lookOnce(m_parts.sessions.database());
    const Date now = readClockEndingSessionOnJump();
    handleDayRolloverIfNeeded(now);
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, true);
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    updateWebsiteBlocking(false);
    refreshActiveBrowserSession(now);
    // The browser refresh above returns early when no session is open or the front application is
    // not a supported browser, so the page check is made here in its own right.
    enforceFrontmostApplication();
    publishLastRefresh(now);
    m_parts.timeline.refreshTimeline(now, false);
    m_parts.dayRefresh.refreshSummary(now, false);
    // A long session is stored in stretches instead of waiting for the next switch. If
    // checkpointInterval were 60 s, a session begun at 12:00:00 would be left alone at 12:00:59
    // and saved at 12:01:00.
    if (m_parts.sessions.activeSession() && now - m_parts.sessions.activeSession()->start >= checkpointInterval)
        m_parts.sessions.finishActiveSession(now, true);
    updateUsageLimitMoment(now);
    scheduleRuleChangeAlarm(now);
}

void TrackingLoop::handleFrontmostApplication(Date now)
{
    const std::optional<platform::RunningApplication> front =
        m_settings.workspace ? m_settings.workspace->frontmostApplication() : std::nullopt;
    if (front)
        handleFrontmostApplicationChange(*front, now);
    else
        followNothingInFront(now);
}

// followFrontmostApplication can return at several points. Working out the limit and the alarm
// here covers all of them, whether the session was ended, kept or replaced.
void TrackingLoop::handleFrontmostApplicationChange(const platform::RunningApplication& application, Date now)
{
    followFrontmostApplication(application, now);
    // Another application in front uses up another allowance, or none.
    updateUsageLimitMoment(now);
    scheduleRuleChangeAlarm(now);
}

void TrackingLoop::followFrontmostApplication(const platform::RunningApplication& application, Date now)
{
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    const QString name = application.localizedName.value_or(bundleIdentifier);

    if (isIgnoredApplication(bundleIdentifier, name)) {
        m_parts.sessions.finishActiveSession(now, false);
        publishActiveApplicationName(QStringLiteral("Session inactive"));
        publishLastRefresh(now);
        m_parts.timeline.refreshTimeline(now, false);
        return;
    }
    // enforceBlock has by then ended the session and published the blocked name, so nothing more
    // is done here.
    if (enforceBlock(application, now))
        return;
    // The page is read once, for the page check and for the session.
    const tracker::WebsiteEnforcer::Page page = m_parts.websites.readPage(application);
    enforceFrontmostPage(application, page);

    // An ignorable address is dropped before the comparison below. Two such pages in a row then
    // both count as no address, and the browser's session goes on unbroken.
    std::optional<QString> focusedURL = page.url;
    if (isIgnorableBrowserURLString(focusedURL))
        focusedURL.reset();
    const QString displayName = activeApplicationDisplayName(name, focusedURL);

    // The same application with the same address continues its session. A different address in the
    // same browser does not match, so each page gets a session of its own.
    if (m_parts.sessions.activeSession() && m_parts.sessions.activeSession()->bundleIdentifier == bundleIdentifier &&
        m_parts.sessions.activeSession()->focusedURL == focusedURL) {
        publishActiveApplicationName(displayName);
        publishLastRefresh(now);
        m_parts.timeline.refreshTimeline(now, false);
        return;
    }

    // The old session ends and the new one begins at the same instant, which leaves neither a gap
    // nor an overlap between them.
    const std::optional<DateInterval> saved = m_parts.sessions.finishActiveSession(now, false);
    m_parts.sessions.beginActiveSession(SessionRecorder::ActiveSession{name, bundleIdentifier, focusedURL, now});
    publishActiveApplicationName(displayName);
    publishLastRefresh(now);
    m_parts.timeline.refreshTimeline(now, false);
    if (m_parts.sessions.shouldReloadAfterSessionSave(saved, now))
        m_parts.dayRefresh.afterSessionSave();
}

// Moving to another page inside a browser need not activate an application, so the checkpoint
// looks again. The front application must still be the one the session belongs to and must be a
// supported browser, as only there can the page have changed.
void TrackingLoop::refreshActiveBrowserSession(Date now)
{
    if (!m_parts.sessions.activeSession() || !m_settings.workspace)
        return;
    const std::optional<platform::RunningApplication> front = m_settings.workspace->frontmostApplication();
    if (!front ||
        bundleIdentifierOrUnknown(front->bundleIdentifier) != m_parts.sessions.activeSession()->bundleIdentifier)
        return;
    if (!front->bundleIdentifier || !m_parts.websites.tabs() ||
        !m_parts.websites.tabs()->isSupportedBrowser(*front->bundleIdentifier))
        return;
    handleFrontmostApplicationChange(*front, now);
}

// False is returned only when registering was tried and failed, and the failure is then shown. An
// item that is already enabled is not registered again.
bool TrackingLoop::setLoginItemEnabled(bool enabled)
{
    if (!m_settings.shouldManageSystemLoginItem || !enabled || !m_settings.loginItem)
        return true;
    if (m_settings.loginItem->status() == platform::LoginItem::Status::enabled)
        return true;
    if (const std::optional<QString> failure = m_settings.loginItem->registerItem()) {
        m_parts.errors.show(QStringLiteral("Start at login update failed: ") + *failure);
        return false;
    }
    return true;
}

void TrackingLoop::handleDayRolloverIfNeeded(std::optional<Date> instant)
{
    // The local name hides the method of the same name, so the call needs this-> to reach it.
    const Date now = instant.value_or(this->now());
    if (m_parts.day.followRollover(now))
        m_parts.dayRefresh.reload(true, true);
}

// The title is added only when it says more than the name: an application called Browser with the
// title example.org becomes "Browser (example.org)", and a title equal to the name leaves the name
// alone.
QString TrackingLoop::activeApplicationDisplayName(const QString& appName, const std::optional<QString>& focusedURL)
{
    const QString title = sessionTitle(appName, focusedURL);
    if (title == appName)
        return appName;
    return appName + QStringLiteral(" (") + title + u')';
}

// Brings the block rows up to this instant with as little work as it can. A quiet period covering
// the input skips the evaluation until its rows are due, and then makes the pass itself. Otherwise
// a pass made ahead is tried, then the existing period's evaluating pass, and last a full
// evaluation. The result decides whether a new quiet period begins and whether the timers wake or
// rest.
void TrackingLoop::refreshActiveBlocks(Date now, bool evaluateUsageLimits, const StartRulePass* madeAhead)
{
    // A pending change of the day boundary is taken in before the input is built, because it
    // reloads the day and forgets the day the limits were judged for.
    if (m_parts.day.applyPendingChange(now))
        handleDayBoundaryChange(now);

    const ActiveBlockEvaluationInput input = m_parts.rules.evaluationInput(now, evaluateUsageLimits);
    const QuietPeriod* period = m_parts.rules.quietPeriodCovering(input);
    // Inside a quiet period a pass is needed only to renew the rows before they run out, and the period makes it.
    if (!period || period->rowsDue(now)) {
        ActiveBlockEvaluation pass;
        bool quiet = true;
        bool rowsMoved = false;
        if (period) {
            pass = period->pass(input, &rowsMoved);
        } else {
            TodayUsage usage = m_parts.sessions.todayUsageOnDemand(now);
            std::optional<ActiveBlockEvaluation> ahead =
                madeAhead ? passMadeAhead(*madeAhead, input, usage) : std::nullopt;
            // The checkpoint's usage evaluation that finds every limit as it stands keeps the period: its pass
            // costs what the rows' renewal does.
            if (!ahead && input.evaluateUsageLimits && m_parts.rules.quietPeriod()) {
                ahead = m_parts.rules.quietPeriod()->evaluatingPass(input, usage, &rowsMoved);
                if (ahead)
                    period = m_parts.rules.quietPeriod();
            }
            pass = ahead ? std::move(*ahead) : evaluateActiveBlocks(input, usage);
            // A pass that judged the usage limits and found them as they were is quiet too: the ticks' passes
            // judge none, and the instant a limit is next reached has its own wake.
            quiet = period || isQuietPass(input, pass, m_parts.rules.activeBlockEntries());
        }
        // Applied only after the quiet check has compared the pass with the entries in force
        // before it. A non-null period also tells the rule book that the pass came from a quiet
        // period.
        m_parts.rules.applyEvaluation(pass, period != nullptr);
        if (pass.shouldPersist) {
            m_parts.rules.persist(this->now());
            m_parts.rules.markAutomationStatePersisted(now);
        }
        // The next period is worked out before setQuietPeriod stores it, because the pointer used
        // here may refer to the one the rule book still holds. After a pass that was not quiet it
        // stays empty, so the next refresh evaluates again.
        std::optional<QuietPeriod> next;
        if (quiet) {
            // The input is built again because the pass has just been applied, and the period must
            // rest on the rows as they now stand.
            ActiveBlockEvaluationInput after = m_parts.rules.evaluationInput(now, false);
            next = period ? period->renewed(std::move(after), rowsMoved) : QuietPeriod::after(std::move(after), pass);
        }
        m_parts.rules.setQuietPeriod(std::move(next));
        // New rows may block what runs or what is in front now.
        if (!quiet)
            wakeEnforcementTimers();
        else
            restEnforcementTimers(now);
    }
    // Done even when no pass was made: a lock or a row can run out simply because time went by.
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    updateWebsiteBlocking(false);
    scheduleRuleChangeAlarm(now);
    // A block that began or ended changes what an unnamed window in front means.
    reportSight();
}

// Runs inside refreshActiveBlocks, before the input is built. The evaluation day is forgotten and
// the new day selected first, so the reloads and refreshes that follow work on the new day.
void TrackingLoop::handleDayBoundaryChange(Date now)
{
    m_parts.rules.forgetUsageLimitEvaluationDay();
    m_parts.day.selectDayOf(now);
    m_parts.dayRefresh.reload(true, true);
    m_parts.rules.persist(this->now());
    m_parts.dayRefresh.reload(false, false);
    m_parts.timeline.refreshTimeline(now, true);
    m_parts.dayRefresh.refreshSummary(now, true);
}

// Returns at once when nothing ran out, so it is cheap to call on each tick. After a removal the
// timers are woken, because their waits were worked out from the old rows, and the website rules
// are pushed only if a website row was among those removed.
void TrackingLoop::removeExpiredBlocks(Date now)
{
    const tracker::RuleBook::ExpiredRows removed = m_parts.rules.removeExpiredRows(now);
    if (!removed.any())
        return;
    wakeEnforcementTimers();
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    m_parts.rules.persist(this->now());
    m_parts.timeline.refreshTimeline(now, false);
    if (removed.websites > 0)
        updateWebsiteBlocking(false);
}

void TrackingLoop::followReleasedRows(Date now, bool websitesChanged)
{
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    if (websitesChanged)
        updateWebsiteBlocking(false);
}

// After this call the timer exists exactly when tracking has started and a hard lock is active.
// Other methods read a null pointer as no lock to enforce.
void TrackingLoop::updateHardEnforcementTimer(Date now)
{
    const bool locked = m_parts.rules.isHardLockActive(now);
    if (m_didStartTracking && locked) {
        if (!m_hardEnforcementTimer) {
            m_hardEnforcementTimer = makeRepeatingTimer(hardEnforcementInterval, Qt::PreciseTimer,
                                                        &TrackingLoop::performHardEnforcementTick);
            // The lock that began holds now: its first sweep does not wait an interval.
            m_hardTickSoon->start();
        }
    } else if (m_hardEnforcementTimer) {
        // This can run inside the timer's own tick, so the timer is deleted later from the event
        // loop. The pointer is cleared at once so that nothing uses it in between.
        m_hardEnforcementTimer->deleteLater();
        m_hardEnforcementTimer = nullptr;
    }
    // Set on each call, even before tracking starts: it is on during a lock and stays on without
    // one when the always-on setting is chosen.
    m_parts.relaunch.setEnabled(locked || m_parts.rules.hardBlockSettings().alwaysOnEnabled);
}

void TrackingLoop::updateWebsiteEnforcementTimer(Date now)
{
    // Rows that ran out but are not yet removed do not count, so they cannot keep the timer alive.
    const bool someRowAhead = std::ranges::any_of(m_parts.rules.blockedWebsites(),
                                                  [now](const BlockedWebsite& row) { return row.blockedUntil > now; });
    if (m_didStartTracking && m_settings.shouldApplySystemWebsiteBlocking && someRowAhead) {
        if (!m_websiteEnforcementTimer) {
            m_websiteEnforcementTimer = makeRepeatingTimer(websiteEnforcementInterval, Qt::PreciseTimer,
                                                           &TrackingLoop::performWebsiteEnforcementTick);
            m_websiteTickSoon->start();
        }
    } else if (m_websiteEnforcementTimer) {
        m_websiteEnforcementTimer->deleteLater();
        m_websiteEnforcementTimer = nullptr;
    }
}

bool TrackingLoop::enforceBlocksOnRunningApplications(Date now)
{
    const HardBlockedApplications& hardBlocked = m_parts.rules.hardBlockedApplications();
    if (!hardBlocked.anyInForce(now) || !m_settings.workspace)
        return false;
    bool blocked = false;
    // enforceBlock stands to the left of the "or", so it runs for every match. The other way
    // round, the first blocked application would stop the rest from being judged.
    for (const platform::RunningApplication& application :
         hardBlocked.matching(m_settings.workspace->runningApplications(), now))
        blocked = enforceBlock(application, now) || blocked;
    return blocked;
}

// Returns true only if the application is blocked. Expired rows are removed either way, so a
// caller's view of the rows may change even when the answer is false. The row is held as a copy
// and stays valid through that removal.
bool TrackingLoop::enforceBlock(const platform::RunningApplication& application, Date now)
{
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    const std::optional<QString>& ownIdentifier = m_parts.rules.appBundleIdentifier();
    // The application never blocks itself, whatever identifier a rule names.
    const bool own = isOwnBundleIdentifier(bundleIdentifier) ||
                     (ownIdentifier && bundleIdentifier.compare(*ownIdentifier, Qt::CaseInsensitive) == 0) ||
                     application.processIdentifier == static_cast<qint32>(QCoreApplication::applicationPid());
    // A row that ran out blocks nothing, so the verdict holds before such rows go: the signal goes out before their
    // removal is stored and shown, and before what the screens redraw for the session and the name, all on this thread.
    const std::optional<BlockedApp> row = own ? std::nullopt : blockedApp(application, now);
    if (row)
        m_parts.killer.terminate(application);
    removeExpiredBlocks(now);
    if (!row)
        return false;

    m_parts.sessions.finishActiveSession(now, false);
    const QString strength = row->strength == BlockStrength::hard ? QStringLiteral("Hard") : QStringLiteral("Soft");
    publishActiveApplicationName(QStringLiteral("Blocked (") + strength + QStringLiteral("): ") + row->appName);
    publishLastRefresh(now);
    m_parts.timeline.refreshTimeline(now, false);
    return true;
}

std::optional<BlockedApp> TrackingLoop::blockedApp(const platform::RunningApplication& application, Date now) const
{
    return blockingApplicationRow(application, m_parts.rules.blockedApps(), m_parts.rules.hardBlockTargets(),
                                  m_parts.rules.breakExemptTargets(now), now);
}

// pushRules returns false when there is nothing further to do, and the call then ends without a
// notice. Rules held until start are not pushed before tracking begins.
void TrackingLoop::updateWebsiteBlocking(bool force)
{
    if (!m_settings.shouldApplySystemWebsiteBlocking || (m_websiteRulesHeldUntilStart && !m_didStartTracking))
        return;
    const Date now = this->now();
    if (!m_parts.websites.pushRules(m_parts.rules.blockedWebsites(), m_parts.rules.breakExemptTargets(now), now, force))
        return;
    // Said once per rule change: "Block adult sites" must not do nothing without a word.
    if (m_parts.websites.rulesInForce().includesAdultSites)
        reportUnusableAdultSiteList();
}

void TrackingLoop::reportUnusableAdultSiteList()
{
    if (const std::optional<QString> unavailable = m_parts.timeline.adultSiteListUnavailableText())
        m_parts.errors.showKeptThroughReload(*unavailable);
}

bool TrackingLoop::enforceFrontmostApplication()
{
    // Without a website rule the page is still read: what it says of the browser's extension is shown all the same.
    if (!m_settings.workspace || !m_didStartTracking || !m_parts.websites.tabs())
        return false;
    if (const std::optional<platform::RunningApplication> front = m_settings.workspace->frontmostApplication())
        return enforceFrontmostPage(*front, m_parts.websites.readPage(*front));
    return false;
}

// followFrontmostApplication leads to the page check without testing these conditions itself, so
// they are all tested here.
bool TrackingLoop::isEnforcingWebsites() const
{
    return m_didStartTracking && m_settings.shouldApplySystemWebsiteBlocking &&
           !m_parts.rules.blockedWebsites().isEmpty() && m_parts.websites.tabs();
}

// True means the page should be looked at again soon: it is blocked, or reading it failed. An
// application with neither an address nor a failure has no page to judge, gives false, and lets
// the website timer rest.
bool TrackingLoop::enforceFrontmostPage(const platform::RunningApplication& front,
                                        const tracker::WebsiteEnforcer::Page& page)
{
    if (!isEnforcingWebsites())
        return false;
    if (!page.url) {
        // A page that could not be read is read again at the next tick.
        if (page.failure)
            m_parts.errors.show(*page.failure);
        return page.failure.has_value();
    }
    const std::optional<BlockedWebsite> row =
        m_parts.websites.enforcePage(front, *page.url, m_parts.rules.blockedWebsites(), now());
    // Only a hard block replaces the published name. After a soft one the name stays as it was.
    if (row && row->strength == BlockStrength::hard)
        publishActiveApplicationName(tracker::hardBlockedPageText(*row));
    // Whoever found it, a blocked page is looked at again at every tick until the browser has left it.
    if (row)
        wakeEnforcementTimers();
    return row.has_value();
}

// Builds the rule set from the current rows for the instant asked about, instead of using the
// rules last pushed, so the answer fits that instant.
std::optional<BlockedWebsite> TrackingLoop::blockedWebsite(const QString& focusedURL, Date now) const
{
    return m_parts.websites.blockingRow(
        m_parts.rules.blockedWebsites(),
        websiteRuleSet(m_parts.rules.blockedWebsites(), m_parts.rules.breakExemptTargets(now), now), focusedURL, now);
}

} // namespace vesper::tracker
