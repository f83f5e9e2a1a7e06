#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracker/ApplicationEnforcer.h"
#include "tracker/ErrorReport.h"
#include "tracker/HardLockRelaunchAgent.h"
#include "tracker/PublishedFields.h"
#include "tracker/RuleBook.h"
#include "tracker/SessionRecorder.h"
#include "tracker/TimelineFeed.h"
#include "tracker/TrendsFeed.h"
#include "tracker/UsageDay.h"
#include "tracker/WebsiteEnforcer.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

namespace vesper {

class AdultSiteBlocklist;
class UsageDatabase;
class WebsiteBlockingSystemControlling;

namespace platform {
class BrowserTabs;
class Clock;
class KeyValueStore;
class LoginItem;
class ServiceManager;
class Workspace;
struct RunningApplication;
} // namespace platform

/// The one central model object that the screens and the Block Agent address: the selected day and its usage, the
/// timelines and summary, the rules and the rows derived from them, the settings, the agent's records and the
/// user-facing error text. It sequences the events of the desktop and the timers (the tracking loop) and hands each
/// concern to the collaborator that owns it:
///
///   m_day       UsageDay            the day boundary, the day observed and the day selected
///   m_sessions  SessionRecorder     the open session, the usage database, the selected day's stored sessions
///   m_timeline  TimelineFeed        the timelines with their cache, the summary, reports, export, the NSFW label
///   m_trends    TrendsFeed          productivity labels and the trends snapshot
///   m_rules     RuleBook            groups, blocks, blocked rows, hard-block settings, records; saving and loading
///   m_killer    ApplicationEnforcer ending blocked applications
///   m_websites  WebsiteEnforcer     the browser tabs and the website blocking controller: rule pushes, page verdicts
///   m_relaunch  HardLockRelaunchAgent  the agent that restarts the application during a hard lock
///   m_errors    ErrorReport         the banner's error text
///
/// Lives on the main thread; views observe it through publishedFieldChanged.
class AppUsageTracker final : public QObject
{
    Q_OBJECT

public:
    using Field = tracker::Field;
    using ActiveSession = tracker::SessionRecorder::ActiveSession;
    using AppGroup = vesper::AppGroup;
    using AppGroupDraft = vesper::AppGroupDraft;
    using GroupAppTarget = vesper::GroupAppTarget;
    using HardBlockTarget = vesper::HardBlockTarget;
    using HardBlockSettings = vesper::HardBlockSettings;
    using BedtimeSettings = vesper::BedtimeSettings;
    using DayBoundarySettings = vesper::DayBoundarySettings;
    using SessionBlock = vesper::SessionBlock;
    using RecurringBlock = vesper::RecurringBlock;
    using ScheduledWindow = vesper::ScheduledWindow;
    using BlockStrength = vesper::BlockStrength;
    using ActiveBlockEntry = vesper::ActiveBlockEntry;
    using BlockedApp = vesper::BlockedApp;
    using BlockedWebsite = vesper::BlockedWebsite;
    using DailyRecommendationRecord = vesper::DailyRecommendationRecord;
    using BlockRuleEventRecord = vesper::BlockRuleEventRecord;
    using AgentBlockSuggestion = vesper::AgentBlockSuggestion;
    using AgentContextEvent = vesper::AgentContextEvent;
    using ProductivityLabel = vesper::ProductivityLabel;
    using ProductivityTrendsRange = vesper::ProductivityTrendsRange;
    using ProductivityTrendsSnapshot = vesper::ProductivityTrendsSnapshot;

    /// The tracking loop's timers.
    static constexpr double checkpointTimerInterval = 15;
    static constexpr double checkpointInterval = 30;
    static constexpr double hardEnforcementInterval = 0.5;
    static constexpr double websiteEnforcementInterval = 1;

    /// The platform pieces the tracker works through; tests hand in doubles.
    struct PlatformServices
    {
        std::shared_ptr<platform::Clock> clock{};
        std::shared_ptr<platform::KeyValueStore> keyValueStore{};
        std::shared_ptr<platform::ServiceManager> serviceManager{};
        std::shared_ptr<platform::Workspace> workspace{};
        std::shared_ptr<platform::LoginItem> loginItem{};
        std::shared_ptr<platform::BrowserTabs> browserTabs{};
        std::shared_ptr<WebsiteBlockingSystemControlling> websiteBlockingController{};
        /// The application's own bundle identifier; never blocked, filtered out of stored rules.
        std::optional<QString> appBundleIdentifier{};
    };

    /// What the tracker is built from: the full constructor's arguments in their order (the clock is the
    /// platform's), then the platform seams.
    struct Configuration
    {
        std::unique_ptr<UsageDatabase> database;
        std::optional<QString> initialErrorMessage;
        Calendar calendar = Calendar::current();
        std::optional<bool> shouldApplySystemWebsiteBlocking;
        std::optional<bool> shouldManageSystemLoginItem;
        bool startTracking = true;
        bool shouldLoadPersistedBlockingState = true;
        PlatformServices platform;
        /// The adult-site list; the application's shared list when not given.
        AdultSiteBlocklist* adultSiteBlocklist = nullptr;
        /// Makes the trends snapshots; without one a snapshot states only its range and time.
        tracker::TrendsSnapshotBuilder trendsSnapshotBuilder{};
        /// When given (and there is a usage database), the published snapshots are made by this builder on a
        /// worker thread of their own, reading the store through a connection of their own.
        tracker::TrendsSnapshotBuilder backgroundTrendsSnapshotBuilder{};
    };

    /// The application's configuration over these services: the usage database in the user's data folder (its
    /// failure to open becomes the initial error), the user's calendar, and a passive tracker (loads, saves and
    /// starts nothing) when "XCTestConfigurationFilePath" is in the environment.
    static Configuration defaultConfiguration(PlatformServices services);
    explicit AppUsageTracker(Configuration configuration);
    ~AppUsageTracker() override;

    /// True when the process environment holds "XCTestConfigurationFilePath", whatever its value.
    static bool isPassiveEnvironment();

    // Published fields.
    Date selectedDate() const { return m_day.selectedDate(); }
    const QList<AppUsageSession>& storedSessions() const { return m_sessions.storedSessions(); }
    const QString& activeApplicationName() const { return m_activeApplicationName; }
    const std::optional<QString>& errorMessage() const { return m_errors.message(); }
    Date lastRefresh() const { return m_lastRefresh; }
    const QList<TimelineDisplayBlock>& timelineBlocks() const { return m_timeline.timelineBlocks(); }
    const QList<TimelineDisplayBlock>& granularTimelineBlocks() const { return m_timeline.granularTimelineBlocks(); }
    const QList<AppUsageTotal>& usageSummaryTotals() const { return m_timeline.usageSummaryTotals(); }
    double usageSummaryTotalDuration() const { return m_timeline.usageSummaryTotalDuration(); }
    const QHash<QUuid, double>& usageLimitProgressByRecurringBlockID() const
    {
        return m_rules.usageLimitProgressByRecurringBlockID();
    }
    const QList<BlockedApp>& blockedApps() const { return m_rules.blockedApps(); }
    const QList<BlockedWebsite>& blockedWebsites() const { return m_rules.blockedWebsites(); }
    const QList<HardBlockTarget>& hardBlockTargets() const { return m_rules.hardBlockTargets(); }
    const HardBlockSettings& hardBlockSettings() const { return m_rules.hardBlockSettings(); }
    const QList<AppGroup>& appGroups() const { return m_rules.appGroups(); }
    const QList<SessionBlock>& sessionBlocks() const { return m_rules.sessionBlocks(); }
    const QList<RecurringBlock>& recurringBlocks() const { return m_rules.recurringBlocks(); }
    const QList<ActiveBlockEntry>& activeBlockEntries() const { return m_rules.activeBlockEntries(); }
    const QSet<QUuid>& activeRecurringBlockIDs() const { return m_rules.activeRecurringBlockIDs(); }
    const BedtimeSettings& bedtimeSettings() const { return m_rules.bedtimeSettings(); }
    const DayBoundarySettings& dayBoundarySettings() const { return m_day.settings(); }
    const QList<DailyRecommendationRecord>& dailyRecommendationRecords() const
    {
        return m_rules.dailyRecommendationRecords();
    }
    const QList<BlockRuleEventRecord>& blockRuleEventRecords() const { return m_rules.blockRuleEventRecords(); }
    const std::optional<AgentBlockSuggestion>& pendingAgentBlockSuggestion() const
    {
        return m_rules.pendingAgentBlockSuggestion();
    }
    void setPendingAgentBlockSuggestion(std::optional<AgentBlockSuggestion> suggestion)
    {
        m_rules.setPendingAgentBlockSuggestion(std::move(suggestion));
    }
    const std::optional<AgentContextEvent>& latestAgentContextEvent() const
    {
        return m_rules.latestAgentContextEvent();
    }
    const QHash<QString, ProductivityLabel>& productivityLabels() const { return m_trends.productivityLabels(); }
    const std::optional<ProductivityTrendsSnapshot>& productivityTrendsSnapshot() const { return m_trends.snapshot(); }
    ProductivityTrendsRange productivityTrendsRange() const { return m_trends.range(); }
    const QString& nsfwUsageLabel() const { return m_timeline.nsfwUsageLabel(); }

    // Plain fields that other parts read.
    UsageDatabase* database() const { return m_sessions.database(); }
    /// The user's settings store, for the screens' own view settings.
    platform::KeyValueStore* keyValueStore() const { return m_keyValueStore.get(); }
    /// The desktop the tracker follows; the screens ask it for application icons.
    const std::shared_ptr<platform::Workspace>& workspace() const { return m_workspace; }
    const Calendar& calendar() const { return m_day.calendar(); }
    Date now() const;
    /// The clock every "now" of the tracker comes from.
    const platform::Clock& clock() const { return *m_clock; }
    const std::optional<QString>& appBundleIdentifier() const { return m_rules.appBundleIdentifier(); }
    bool shouldLoadPersistedBlockingState() const { return m_shouldLoadPersistedBlockingState; }
    bool shouldApplySystemWebsiteBlocking() const { return m_shouldApplySystemWebsiteBlocking; }
    bool shouldManageSystemLoginItem() const { return m_shouldManageSystemLoginItem; }
    bool didStartTracking() const { return m_didStartTracking; }
    const std::optional<ActiveSession>& activeSession() const { return m_sessions.activeSession(); }
    Date lastObservedDayStart() const { return m_day.lastObservedDayStart(); }
    std::optional<Date> lastUsageLimitEvaluationDayStart() const { return m_rules.lastUsageLimitEvaluationDayStart(); }
    Date lastTrendsRefreshAt() const { return m_trends.lastRefreshAt(); }

    // Persisted blocking state, productivity labels and NSFW label.
    void persistBlockingState();
    void loadPersistedBlockingState();
    void loadProductivityLabels() { m_trends.loadProductivityLabels(); }
    void loadNSFWUsageLabel() { m_timeline.loadNSFWUsageLabel(); }
    /// Writes the labels at once; a failure is silent, and the next change writes them again.
    void saveProductivityLabels() { m_trends.saveProductivityLabels(); }
    /// The label trimmed; "nsfw" when nothing remains, else its first 40 characters.
    static QString normalizedNSFWUsageLabel(const QString& label) { return tracker::normalizedNSFWUsageLabel(label); }

    // Usage day.
    Date usageDayStart(Date date) const { return m_day.dayStart(date); }
    DateInterval usageDayInterval(Date date) const { return m_day.interval(date); }
    Date dayBoundaryInstant(Date date) const { return m_day.boundaryInstant(date); }
    bool isSameUsageDay(Date a, Date b) const { return m_day.isSameDay(a, b); }
    /// Shows the usage day that holds the date; callers reload usage afterwards.
    void setSelectedDate(Date date) { m_day.select(date); }
    bool applyPendingDayBoundaryChange(Date now) { return m_day.applyPendingChange(now); }
    void setDayBoundaryStartHour(int hour);

    // Session recording and reload.
    std::optional<DateInterval> finishActiveSession(Date end, bool continuing);
    bool shouldReloadAfterSessionSave(const std::optional<DateInterval>& savedInterval, Date now) const
    {
        return m_sessions.shouldReloadAfterSessionSave(savedInterval, now);
    }
    void reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh);
    /// Opens a session; the tracking loop is its caller.
    void beginActiveSession(ActiveSession session) { m_sessions.beginActiveSession(std::move(session)); }

    // Tracking loop.
    void startTracking();
    void performCheckpoint();
    void handleApplicationActivation(qint32 processIdentifier);
    void handleSessionResignActive();
    void handleSessionBecomeActive();
    void handleApplicationWillTerminate();
    void handleFrontmostApplication(Date now);
    void handleFrontmostApplicationChange(const platform::RunningApplication& application, Date now);
    void refreshActiveBrowserSession(Date now);
    bool setLoginItemEnabled(bool enabled);
    void handleDayRolloverIfNeeded(std::optional<Date> now = std::nullopt);
    static QString activeApplicationDisplayName(const QString& appName, const std::optional<QString>& focusedURL);
    bool hasHardEnforcementTimer() const { return m_hardEnforcementTimer != nullptr; }
    bool hasWebsiteEnforcementTimer() const { return m_websiteEnforcementTimer != nullptr; }

    // Day timelines and the cache.
    void refreshTimeline(Date now, bool force) { m_timeline.refreshTimeline(now, force); }
    QList<AppUsageSession> sessionsForSelectedDay() const { return m_sessions.sessionsForSelectedDay(now()); }
    QList<TimelineDisplayBlock> condensedTimelineBlocks(bool force)
    {
        return m_timeline.condensedTimelineBlocks(force, now());
    }
    /// The day key and the condensed blocks of the usage day that holds the date, through the cache; throws
    /// UsageDatabaseError when the store cannot be read, so that no reader mistakes a failure for an empty day.
    std::pair<QString, QList<CachedTimelineBlock>> cachedTimelineBlocks(Date dayContaining)
    {
        return m_timeline.cachedTimelineBlocks(dayContaining, now());
    }
    /// The stored sessions of the period plus the open session up to now (unclipped).
    QList<AppUsageSession> sessionsIncludingActive(const DateInterval& period, Date now)
    {
        return m_sessions.sessionsIncludingActive(period, now);
    }
    /// 300 plus the day-boundary start hour.
    int timelineCacheAlgorithmVersion() const { return m_timeline.cacheAlgorithmVersion(); }

    // Usage reports and the history export.
    /// "today", "past_7_days" and "past_30_days", each list cut to the row limit. Like the report of one period,
    /// throws UsageDatabaseError when the store cannot be read rather than report no usage.
    QList<UsageStatsReport> usageStatsReports(qint64 rowLimit) { return m_timeline.usageStatsReports(rowLimit, now()); }
    /// Why adult sites cannot be told apart now (the list failed to load or is empty); nothing when they can.
    std::optional<QString> adultSiteListUnavailableText() { return m_timeline.adultSiteListUnavailableText(); }
    /// The periods of the three standard reports at now, so that a reader can make only the one it needs.
    QList<ReportPeriod> usageStatsReportPeriods() const
    {
        return standardReportPeriods(now(), m_day.startHour(), m_day.calendar());
    }
    UsageStatsReport makeUsageStatsReport(const DateInterval& period, const QString& key, qint64 rowLimit, Date now)
    {
        return m_timeline.makeUsageStatsReport(period, key, rowLimit, now);
    }
    /// The whole history as CSV; throws UsageDatabaseError when the store cannot be read.
    HistoryExport timelineHistoryCSV() { return m_timeline.timelineHistoryCSV(now()); }

    // Usage summary, trends, NSFW label and history.
    void refreshUsageSummary(Date now, bool force);
    void refreshProductivityTrendsIfDue(Date now, bool force) { m_trends.refreshIfDue(now, force); }
    /// The trends of the range at that time, built and not published.
    ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(Date now, ProductivityTrendsRange range) const
    {
        return m_trends.makeSnapshot(now, range);
    }
    /// The stored sessions up to now and the one in progress, as the trends read them.
    QList<AppUsageSession> loadTrendSessions(Date now) const;

    // Productivity labels and the trends range.
    /// The label of the target key (trimmed, lower-cased); neutral when none is stored.
    ProductivityLabel productivityLabel(const QString& key) const { return m_trends.label(key); }
    /// Stores the label under the normalised key, saves, and rebuilds the trends now; an empty key does nothing.
    void setProductivityLabel(ProductivityLabel label, const QString& key) { m_trends.setLabel(label, key, now()); }
    /// Stores the labels that change, keeping stored ones unless overwriteExisting; saves and rebuilds when any did.
    void applyProductivityLabels(const QHash<QString, ProductivityLabel>& labels, bool overwriteExisting)
    {
        m_trends.applyLabels(labels, overwriteExisting, now());
    }
    /// A new range is rebuilt at once; choosing the range shown only refreshes it when due.
    void setProductivityTrendsRange(ProductivityTrendsRange range) { m_trends.setRange(range, now()); }
    void setNSFWUsageLabel(const QString& label);
    std::optional<qint64> deleteNSFWHistory();

    // Blocking services.
    void refreshActiveBlocks(Date now, bool evaluateUsageLimits);
    void handleDayBoundaryChange(Date now);
    void removeExpiredBlocks(Date now);
    std::optional<Date> hardLockActiveUntil(Date now) const { return m_rules.hardLockActiveUntil(now); }
    std::optional<Date> hardLockedAppsUntil(Date now) const { return m_rules.hardLockedAppsUntil(now); }
    std::optional<Date> hardLockedWebsitesUntil(Date now) const { return m_rules.hardLockedWebsitesUntil(now); }
    std::optional<Date> strictBreakLockUntil(Date now) const { return m_rules.strictBreakLockUntil(now); }
    /// Seconds used in the current usage day by bundle identifier and by lower-cased host, open session included.
    UsagePair loadTodayUsageForLimits(Date now) { return m_sessions.todayUsage(now); }

    // Enforcement.
    void updateHardEnforcementTimer(Date now);
    void updateWebsiteEnforcementTimer(Date now);
    void updateWebsiteBlocking(bool force);
    void enforceBlocksOnRunningApplications(Date now);
    bool enforceBlock(const platform::RunningApplication& application, Date now);
    void enforceFrontmostApplication();
    std::optional<BlockedApp> blockedApp(const platform::RunningApplication& application, Date now) const;
    /// The row that blocks the page now, by the website verdict over the rows in force less what a break releases.
    std::optional<BlockedWebsite> blockedWebsite(const QString& focusedURL, Date now) const;
    BreakExemptions breakExemptTargets(Date now) const { return m_rules.breakExemptTargets(now); }
    void setHardLockRelaunchAgentEnabled(bool enabled) { m_relaunch.setEnabled(enabled); }
    bool hardLockRelaunchAgentEnabled() const { return m_relaunch.isEnabled(); }
    bool hardLockRelaunchAgentOperationInFlight() const { return m_relaunch.isOperationInFlight(); }
    const QSet<qint32>& pendingTerminationPIDs() const { return m_killer.pendingTerminationPIDs(); }

    // Guards, always-on and the quit decision.
    QStringList alwaysOnProtectionDescriptions(Date now);
    bool isAlwaysOnEffective();
    QString alwaysOnExplanationText();
    bool canChangeHardBlockSettings(Date now);
    void setAlwaysOnEnabled(bool enabled);
    void setLockModeEnabled(bool enabled);
    void setPreventQuitDuringBlock(bool enabled);
    /// How long a temporary pause of a recurring rule lasts; changeable also while a lock holds. Saves when changed.
    void setRecurringRuleTemporaryDisableMinutes(qint64 minutes);
    std::optional<QString> removeHardLockRelaunchAgent() { return m_relaunch.removeNow(); }
    bool shouldAllowQuit();

    // Rule operations.
    // Each reads the clock once and uses that moment throughout (extending hands over to re-timing, which reads it
    // afresh). A refusal writes its reason into errorMessage and returns false (removals return nothing); success
    // saves the blocking state and refreshes the active blocks, and never clears errorMessage.
    // App groups.
    bool createAppGroup(const QString& name, const QList<GroupAppTarget>& appTargets, const QStringList& websiteHosts,
                        const QStringList& websiteKeywords, bool blocksAdultSites);
    /// An absent blocksAdultSites keeps the group's flag.
    bool updateAppGroup(const QUuid& id, const QString& name, const QList<GroupAppTarget>& appTargets,
                        const QStringList& websiteHosts, const QStringList& websiteKeywords,
                        std::optional<bool> blocksAdultSites);
    void deleteAppGroup(const QUuid& id);
    bool canDeleteAppGroup(const QUuid& id) const;
    /// The group's name, or "Deleted Group".
    QString groupName(const QUuid& id) const;
    /// A strict block or a running break holds the group's targets.
    bool isGroupStrictLocked(const QUuid& groupID, Date now);
    // One-time blocks; durations are seconds.
    bool startSessionBlock(const QUuid& groupID, double duration, bool strictMode, qint64 breakDurationMinutes,
                           qint64 breakLimitCount);
    bool updateSessionBlockDuration(const QUuid& id, double duration);
    bool extendSessionBlock(const QUuid& id, double extension);
    void removeSessionBlock(const QUuid& id);
    // Recurring blocks.
    bool createRecurringBlock(const QUuid& groupID, const RecurringBlock::Condition& condition, bool strictMode,
                              qint64 breakDurationMinutes, qint64 breakLimitCount);
    bool updateRecurringBlock(const QUuid& id, const QUuid& groupID, const RecurringBlock::Condition& condition,
                              bool strictMode, qint64 breakDurationMinutes, qint64 breakLimitCount);
    void removeRecurringBlock(const QUuid& id);
    /// minutes: 5, 15, 30 or 60.
    bool temporarilyDisableRecurringBlock(const QUuid& id, qint64 minutes);
    bool isRecurringBreakActive(const RecurringBlock& rule, Date now);
    bool isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now);
    /// The recurring rules whose strict mode holds them now, reading today's usage at most once for all.
    QSet<QUuid> strictLockedRecurringBlockIDs(Date now);
    // Breaks and strict unlocks.
    bool startBreakForSessionBlock(const QUuid& id);
    bool startBreakForRecurringBlock(const QUuid& id);
    /// False only when refused; a block that is not strict is left as it is.
    bool requestStrictUnlockForSessionBlock(const QUuid& id);
    bool requestStrictUnlockForRecurringBlock(const QUuid& id);
    /// Applies the queued unlocks whose date has come; true when a block changed. Saves nothing.
    bool applyDueStrictUnlocks(Date now);
    bool isSessionBlockStrictLocked(const SessionBlock& block) const;
    bool isBreakActiveForSessionBlock(const QUuid& id) const;
    qint64 remainingBreaksForSessionBlock(const QUuid& id) const;
    double remainingBreakTimeForSessionBlock(const QUuid& id) const;
    bool isBreakActiveForRecurringBlock(const QUuid& id);
    qint64 remainingBreaksForRecurringBlock(const QUuid& id) const;
    double remainingBreakTimeForRecurringBlock(const QUuid& id) const;
    /// One evaluating refresh 0.2 s after the last of a burst of requests, while an enabled usage-limit rule exists.
    void scheduleUsageLimitRefresh();
    // Records and suggestions.
    void recordRecommendationOutcome(const QUuid& id, DailyRecommendationRecord::Outcome outcome);
    void recordAgentContextEvent(const QString& message);
    /// Clears the latest agent context event when it is still the one with this id.
    void clearLatestAgentContextEvent(const QUuid& id);
    // Daily recommendation records (DailyRecommendationRecords.cpp).
    /// The records still suggested that were created before the limit become ignored at now; the list is then
    /// kept to its year, newest first, and saved. Returns their ids; with none, nothing changes or is saved.
    QSet<QUuid> expireStaleDailyRecommendationRecords(Date before);
    /// Adds the staged recommendation in the place of any record with its id, keeps the list to its year, newest
    /// first, and saves.
    void storeDailyRecommendationRecord(const DailyRecommendationRecord& record);
    /// The records created within that many days (at least one) before now, newest first.
    QList<DailyRecommendationRecord> recentDailyRecommendationRecords(qint64 days) const;
    /// The events of recurring rules paused or deleted while they held, within that many days, newest first.
    QList<BlockRuleEventRecord> recentBlockRuleEventRecords(qint64 days) const;
    /// The most used applications and websites of the last seven days, as targets for a group.
    QList<BlockSuggestion> weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration);

    /// Replaces the error text shown in the window's banner.
    void setErrorMessage(std::optional<QString> message) { m_errors.show(std::move(message)); }

Q_SIGNALS:
    void publishedFieldChanged(AppUsageTracker::Field field);

private:
    using HandlerScope = tracker::ErrorReport::HandlerScope;

    void installWorkspaceObservers();
    QTimer* makeRepeatingTimer(double interval, Qt::TimerType type, void (AppUsageTracker::*tick)());
    void performHardEnforcementTick();
    void performWebsiteEnforcementTick();
    HostPredicate adultHostPredicate() const { return m_timeline.adultHostPredicate(); }
    /// Tracking runs, website blocking applies here, and some website row exists.
    bool isEnforcingWebsites() const;
    /// Judges the page in front, read once by the caller, and has a blocked one redirected.
    void enforceFrontmostPage(const platform::RunningApplication& front, const tracker::WebsiteEnforcer::Page& page);
    /// Today's usage for the limit tests, read from the store on first need.
    TodayUsage todayUsage(Date now);
    void publishActiveApplicationName(const QString& name);
    void publishLastRefresh(Date now);
    void applyHardBlockSettingsChange(HardBlockSettings settings);
    /// An instant as a time of day in the locale's short format, for messages.
    QString timeOfDayText(Date instant) const;

    // The frame of the rule operations.
    enum class RuleOperationPrologue { full, unlocksOnly };
    void runRuleOperationPrologue(Date now, RuleOperationPrologue prologue);
    /// Writes the refusal's text, if any; always false.
    bool refuseRuleOperation(const std::optional<QString>& message);
    /// Saves, stamps the save time when asked, and refreshes.
    void finishRuleOperation(Date now, bool stampsPersistTime, bool evaluateUsageLimits);
    /// Puts the rebuilt one-time block in place of the one with its id, then finishes the operation.
    void commitSessionBlock(const SessionBlock& block, Date now, bool stampsPersistTime);
    /// Takes a stopped rule's rows out at once unless another rule in force still blocks the target.
    void releaseBlockedTargets(const QUuid& groupID, Date now);
    void publishRuleEvent(const BlockRuleEventRecord& record, Date now);

    // Collaborators, in the order they are built: each may use those above it.
    tracker::FieldPublisher m_publisher;
    std::shared_ptr<platform::Clock> m_clock;
    tracker::ErrorReport m_errors;
    tracker::UsageDay m_day;
    tracker::SessionRecorder m_sessions;
    std::shared_ptr<platform::KeyValueStore> m_keyValueStore;
    tracker::RuleBook m_rules;
    tracker::TimelineFeed m_timeline;
    tracker::TrendsFeed m_trends;
    tracker::HardLockRelaunchAgent m_relaunch;
    std::shared_ptr<platform::Workspace> m_workspace;
    tracker::ApplicationEnforcer m_killer;
    tracker::WebsiteEnforcer m_websites;

    // The tracking loop's own published fields.
    QString m_activeApplicationName = QStringLiteral("Waiting for app focus...");
    Date m_lastRefresh;

    std::shared_ptr<platform::LoginItem> m_loginItem;
    std::shared_ptr<platform::BrowserTabs> m_browserTabs;
    std::shared_ptr<WebsiteBlockingSystemControlling> m_websiteBlockingController;
    bool m_shouldLoadPersistedBlockingState = false;
    bool m_shouldApplySystemWebsiteBlocking = false;
    bool m_shouldManageSystemLoginItem = false;
    bool m_didStartTracking = false;
    QTimer* m_checkpointTimer = nullptr;
    QTimer* m_hardEnforcementTimer = nullptr;
    QTimer* m_websiteEnforcementTimer = nullptr;
    /// The debounced usage-limit refresh; kept after it has run.
    QTimer* m_pendingUsageLimitRefreshWorkItem = nullptr;
};

} // namespace vesper
