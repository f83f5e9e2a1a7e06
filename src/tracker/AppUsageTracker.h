#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/TodayUsage.h"
#include "blocking/rules/UsageLimits.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/CachedTimelineBlock.h"
#include "tracking/HistoryExport.h"
#include "tracking/UsageReports.h"
#include "tracking/WebsiteAddress.h"
#include "tracking/TimelineCondensation.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <concepts>
#include <memory>
#include <optional>

class QThreadPool;
class QTimer;

namespace vesper {

class AdultSiteBlocklist;
class BrowserFocusedURLProviding;
class UsageDatabase;
class WebsiteBlockingSystemControlling;
struct TimelineCacheFingerprint;

namespace platform {
class Clock;
class KeyValueStore;
class LoginItem;
class ServiceManager;
class Workspace;
struct RunningApplication;
} // namespace platform

/// The one central model object: the selected day and its usage, the timelines and summary, the rules and the
/// rows derived from them, the settings, the Block Agent's records and the user-facing error text.
/// Lives on the main thread; views observe it through publishedFieldChanged.
class AppUsageTracker final : public QObject
{
    Q_OBJECT

public:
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

    /// The usage session that is open now. The full focused URL lives only here; stored rows keep the host.
    struct ActiveSession
    {
        QString appName;
        QString bundleIdentifier;
        std::optional<QString> focusedURL;
        Date start;

        bool operator==(const ActiveSession&) const = default;
    };

    /// The published fields, named in change notifications.
    enum class Field {
        SelectedDate,
        StoredSessions,
        ActiveApplicationName,
        ErrorMessage,
        LastRefresh,
        TimelineBlocks,
        GranularTimelineBlocks,
        UsageSummaryTotals,
        UsageSummaryTotalDuration,
        UsageLimitProgressByRecurringBlockID,
        BlockedApps,
        BlockedWebsites,
        HardBlockTargets,
        HardBlockSettings,
        AppGroups,
        SessionBlocks,
        RecurringBlocks,
        ActiveBlockEntries,
        ActiveRecurringBlockIDs,
        BedtimeSettings,
        DayBoundarySettings,
        DailyRecommendationRecords,
        BlockRuleEventRecords,
        PendingAgentBlockSuggestion,
        LatestAgentContextEvent,
        ProductivityLabels,
        ProductivityTrendsSnapshot,
        ProductivityTrendsRange,
        NsfwUsageLabel,
    };
    Q_ENUM(Field)

    // Named constants.
    static constexpr double checkpointTimerInterval = 15;
    static constexpr double checkpointTimerTolerance = 5;
    static constexpr double checkpointInterval = 30;
    static constexpr double hardEnforcementInterval = 0.5;
    static constexpr double websiteEnforcementInterval = 1;
    static constexpr double strictUnlockDelay = 3600;
    static constexpr double timelineRefreshInterval = 60;
    static constexpr int condensedTimelineCacheAlgorithmBaseVersion = 3;
    static constexpr double usageSummaryRowMinimumDuration = 60;
    static constexpr double trendsRefreshInterval = 300;
    static constexpr double trendsMinimumTrackedDuration = 43200;
    static constexpr double automationStatePersistInterval = 12;
    static constexpr int hardLockRelaunchIntervalSeconds = 3;

    static inline const QString blockingStateKey = QStringLiteral("vesper.blocking-state.v2");
    static inline const QString productiveTargetsKey = QStringLiteral("vesper.productive-targets.v1");
    static inline const QString nsfwUsageLabelKey = QStringLiteral("vesper.nsfw-usage-label.v1");
    /// Where an unreadable blocking state is kept before the first save replaces it.
    static inline const QString unreadableBlockingStateKey = QStringLiteral("vesper.blocking-state-unreadable.v2");
    static inline const QString hardLockRelaunchAgentLabel = QStringLiteral("com.vesper.hardlock.relaunch");

    /// The platform pieces the tracker works through. The argument-free constructor takes the ones installed
    /// once at start-up; tests hand in doubles.
    struct PlatformServices
    {
        std::shared_ptr<platform::Clock> clock{};
        std::shared_ptr<platform::KeyValueStore> keyValueStore{};
        std::shared_ptr<platform::ServiceManager> serviceManager{};
        std::shared_ptr<platform::Workspace> workspace{};
        std::shared_ptr<platform::LoginItem> loginItem{};
        std::shared_ptr<BrowserFocusedURLProviding> focusedURLProvider{};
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
    };

    static void installPlatformServices(PlatformServices services);

    /// The application's tracker: opens the usage database and uses the installed platform services.
    /// Passive (loads, saves and starts nothing) when "XCTestConfigurationFilePath" is in the environment.
    AppUsageTracker();
    explicit AppUsageTracker(Configuration configuration);
    ~AppUsageTracker() override;

    /// True when the process environment holds "XCTestConfigurationFilePath", whatever its value.
    static bool isPassiveEnvironment();

    // Published fields.
    Date selectedDate() const { return m_selectedDate; }
    const QList<AppUsageSession>& storedSessions() const { return m_storedSessions; }
    const QString& activeApplicationName() const { return m_activeApplicationName; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    Date lastRefresh() const { return m_lastRefresh; }
    const QList<TimelineDisplayBlock>& timelineBlocks() const { return m_timelineBlocks; }
    const QList<TimelineDisplayBlock>& granularTimelineBlocks() const { return m_granularTimelineBlocks; }
    const QList<AppUsageTotal>& usageSummaryTotals() const { return m_usageSummaryTotals; }
    double usageSummaryTotalDuration() const { return m_usageSummaryTotalDuration; }
    const QHash<QUuid, double>& usageLimitProgressByRecurringBlockID() const
    {
        return m_usageLimitProgressByRecurringBlockID;
    }
    const QList<BlockedApp>& blockedApps() const { return m_blockedApps; }
    const QList<BlockedWebsite>& blockedWebsites() const { return m_blockedWebsites; }
    const QList<HardBlockTarget>& hardBlockTargets() const { return m_hardBlockTargets; }
    const HardBlockSettings& hardBlockSettings() const { return m_hardBlockSettings; }
    const QList<AppGroup>& appGroups() const { return m_appGroups; }
    const QList<SessionBlock>& sessionBlocks() const { return m_sessionBlocks; }
    const QList<RecurringBlock>& recurringBlocks() const { return m_recurringBlocks; }
    const QList<ActiveBlockEntry>& activeBlockEntries() const { return m_activeBlockEntries; }
    const QSet<QUuid>& activeRecurringBlockIDs() const { return m_activeRecurringBlockIDs; }
    const BedtimeSettings& bedtimeSettings() const { return m_bedtimeSettings; }
    const DayBoundarySettings& dayBoundarySettings() const { return m_dayBoundarySettings; }
    const QList<DailyRecommendationRecord>& dailyRecommendationRecords() const { return m_dailyRecommendationRecords; }
    const QList<BlockRuleEventRecord>& blockRuleEventRecords() const { return m_blockRuleEventRecords; }
    const std::optional<AgentBlockSuggestion>& pendingAgentBlockSuggestion() const
    {
        return m_pendingAgentBlockSuggestion;
    }
    const std::optional<AgentContextEvent>& latestAgentContextEvent() const { return m_latestAgentContextEvent; }
    const QHash<QString, ProductivityLabel>& productivityLabels() const { return m_productivityLabels; }
    const std::optional<ProductivityTrendsSnapshot>& productivityTrendsSnapshot() const
    {
        return m_productivityTrendsSnapshot;
    }
    ProductivityTrendsRange productivityTrendsRange() const { return m_productivityTrendsRange; }
    const QString& nsfwUsageLabel() const { return m_nsfwUsageLabel; }

    // Plain fields that other parts read.
    UsageDatabase* database() const { return m_database.get(); }
    const Calendar& calendar() const { return m_calendar; }
    Date now() const;
    const std::optional<QString>& appBundleIdentifier() const { return m_appBundleIdentifier; }
    bool shouldLoadPersistedBlockingState() const { return m_shouldLoadPersistedBlockingState; }
    bool shouldApplySystemWebsiteBlocking() const { return m_shouldApplySystemWebsiteBlocking; }
    bool shouldManageSystemLoginItem() const { return m_shouldManageSystemLoginItem; }
    bool didStartTracking() const { return m_didStartTracking; }
    const std::optional<ActiveSession>& activeSession() const { return m_activeSession; }
    Date lastObservedDayStart() const { return m_lastObservedDayStart; }
    std::optional<Date> lastUsageLimitEvaluationDayStart() const { return m_lastUsageLimitEvaluationDayStart; }
    Date lastTrendsRefreshAt() const { return m_lastTrendsRefreshAt; }

    // Persisted blocking state, productivity labels and NSFW label.
    void persistBlockingState();
    void loadPersistedBlockingState();
    void loadProductivityLabels();
    void loadNSFWUsageLabel();
    void persistProductivityLabels();
    /// The label trimmed; "nsfw" when nothing remains, else its first 40 characters.
    static QString normalizedNSFWUsageLabel(const QString& label);

    // Usage day.
    Date usageDayStart(Date date) const;
    DateInterval usageDayInterval(Date date) const;
    Date dayBoundaryInstant(Date date) const;
    bool isSameUsageDay(Date a, Date b) const;
    bool applyPendingDayBoundaryChange(Date now);
    void setDayBoundaryStartHour(int hour);

    // Session recording and reload.
    std::optional<DateInterval> finishActiveSession(Date end, bool continuing);
    void appendStoredSession(const AppUsageSession& session);
    bool shouldReloadAfterSessionSave(const std::optional<DateInterval>& savedInterval, Date now) const;
    void reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh);
    /// Opens a session; the tracking loop is its caller.
    void beginActiveSession(ActiveSession session);

    // Trends, as far as the tracker needs them.
    ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(Date now, ProductivityTrendsRange range);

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
    void refreshTimeline(Date now, bool force);
    QList<AppUsageSession> sessionsForSelectedDay() const;
    QList<TimelineDisplayBlock> condensedTimelineBlocks(bool force);
    QList<TimelineDisplayBlock> granularTimelineBlocks(const QList<AppUsageSession>& sessions, bool force) const;
    std::optional<QList<TimelineDisplayBlock>> loadCachedTimeline(const std::optional<QString>& dayKey,
                                                                  const TimelineCacheFingerprint& fingerprint);
    void saveCachedTimeline(const QList<TimelineDisplayBlock>& blocks, const std::optional<QString>& dayKey,
                            const TimelineCacheFingerprint& fingerprint);
    /// The day key and the condensed blocks of the usage day that holds the date, through the cache.
    std::pair<QString, QList<CachedTimelineBlock>> cachedTimelineBlocks(Date dayContaining);
    /// The stored sessions of the period plus the open session up to now (unclipped).
    QList<AppUsageSession> sessionsIncludingActive(const DateInterval& period, Date now);
    /// 300 plus the day-boundary start hour.
    int timelineCacheAlgorithmVersion() const;

    // Usage reports and the history export.
    /// "today", "past_7_days" and "past_30_days", each list cut to the row limit.
    QList<UsageStatsReport> usageStatsReports(qint64 rowLimit);
    UsageStatsReport makeUsageStatsReport(const DateInterval& period, const QString& key, qint64 rowLimit, Date now);
    /// The whole history as CSV; throws UsageDatabaseError when the store cannot be read.
    HistoryExport timelineHistoryCSV();

    // Usage summary, NSFW label and history.
    void refreshUsageSummary(Date now, bool force);
    void refreshProductivityTrendsIfDue(Date now, bool force);
    void setNSFWUsageLabel(const QString& label);
    std::optional<qint64> deleteNSFWHistory();

    // Blocking services.
    void refreshActiveBlocks(Date now, bool evaluateUsageLimits);
    void handleDayBoundaryChange(Date now);
    void removeExpiredBlocks(Date now);
    std::optional<Date> hardLockActiveUntil(Date now) const;
    std::optional<Date> hardLockedAppsUntil(Date now) const;
    std::optional<Date> hardLockedWebsitesUntil(Date now) const;
    std::optional<Date> strictBreakLockUntil(Date now) const;
    /// Seconds used in the current usage day by bundle identifier and by lower-cased host, open session included.
    UsagePair loadTodayUsageForLimits(Date now);

    // Enforcement.
    void updateHardEnforcementTimer(Date now);
    void updateWebsiteEnforcementTimer(Date now);
    void updateWebsiteBlocking(bool force);
    void enforceBlocksOnRunningApplications(Date now);
    bool enforceBlock(const platform::RunningApplication& application, Date now);
    void enforceFrontmostApplication();
    std::optional<BlockedApp> blockedApp(const platform::RunningApplication& application, Date now) const;
    /// The row that blocks the page now: the best host row or the best keyword row.
    std::optional<BlockedWebsite> blockedWebsite(const QString& focusedURL, Date now) const;
    BreakExemptions breakExemptTargets(Date now) const;
    void setHardLockRelaunchAgentEnabled(bool enabled);
    bool hardLockRelaunchAgentEnabled() const { return m_hardLockRelaunchAgentEnabled; }
    bool hardLockRelaunchAgentOperationInFlight() const { return m_hardLockRelaunchAgentOperationInFlight; }
    const QSet<qint32>& pendingTerminationPIDs() const { return m_pendingTerminationPIDs; }

    // Guards, always-on and the quit decision.
    QStringList alwaysOnProtectionDescriptions(Date now);
    bool isAlwaysOnEffective();
    QString alwaysOnExplanationText();
    bool canChangeHardBlockSettings(Date now);
    void setAlwaysOnEnabled(bool enabled);
    void setLockModeEnabled(bool enabled);
    void setPreventQuitDuringBlock(bool enabled);
    std::optional<QString> removeHardLockRelaunchAgent();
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
    /// The most used applications and websites of the last seven days, as targets for a group.
    QList<BlockSuggestion> weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration);

    /// Replaces the error text shown in the window's banner.
    void setErrorMessage(std::optional<QString> message);

Q_SIGNALS:
    void publishedFieldChanged(AppUsageTracker::Field field);

private:
    /// Marks one handler of an event (a notification, a timer tick): a save failure reported inside it stays
    /// visible through the reload that follows in the same handler.
    class HandlerScope
    {
    public:
        explicit HandlerScope(AppUsageTracker& tracker) : m_tracker(tracker) { ++m_tracker.m_handlerDepth; }
        ~HandlerScope()
        {
            if (--m_tracker.m_handlerDepth == 0)
                m_tracker.m_errorKeptThroughReload.reset();
        }
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        AppUsageTracker& m_tracker;
    };

    enum class KillResult { terminated, denied, failed };

    void installWorkspaceObservers();
    void startCheckpointTimer();
    void scheduleHardEnforcementTimer();
    void scheduleWebsiteEnforcementTimer();
    void performHardEnforcementTick();
    void performWebsiteEnforcementTick();
    QTimer* makeRepeatingTimer(double interval, Qt::TimerType type, void (AppUsageTracker::*tick)());
    std::optional<BlockedApp> hardBlockedAppByPath(const platform::RunningApplication& application, Date now) const;
    void terminateBlockedApplication(const platform::RunningApplication& application, int attemptsRemaining);
    void recheckBlockedApplication(qint32 processIdentifier, int attemptsRemaining);
    KillResult killBlockedProcess(const platform::RunningApplication& application);
    void processPendingHardLockRelaunchAgentState();
    void finishHardLockRelaunchAgentOperation(bool enabled, const std::optional<QString>& failure, bool fileExists);
    HostPredicate adultHostPredicate() const;
    QList<AppUsageSession> labelledForDisplay(const QList<AppUsageSession>& sessions) const;
    std::optional<AppUsageSession> activeSessionUntil(Date now) const;
    QString selectedDayKey() const;
    void replaceProductivityTrends(Date now);
    BlockRules blockRules() const;
    BlockedRows blockedRows() const;
    void publishRules(const BlockRules& rules);
    void publishRows(const BlockedRows& rows);
    /// Today's usage for the limit tests, read from the store on first need.
    TodayUsage todayUsage(Date now);

    template <typename T>
    void publish(T& member, T value, Field field)
    {
        if constexpr (std::equality_comparable<T>) {
            if (member == value)
                return;
        }
        member = std::move(value);
        Q_EMIT publishedFieldChanged(field);
    }

    void applyHardBlockSettingsChange(HardBlockSettings settings);
    /// An instant as a time of day in the locale's short format, for messages.
    QString timeOfDayText(Date instant) const;

    // Rule operation helpers.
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

    // Published fields, in declaration order.
    Date m_selectedDate;
    QList<AppUsageSession> m_storedSessions;
    QString m_activeApplicationName = QStringLiteral("Waiting for app focus...");
    std::optional<QString> m_errorMessage;
    Date m_lastRefresh;
    QList<TimelineDisplayBlock> m_timelineBlocks;
    QList<TimelineDisplayBlock> m_granularTimelineBlocks;
    QList<AppUsageTotal> m_usageSummaryTotals;
    double m_usageSummaryTotalDuration = 0;
    QHash<QUuid, double> m_usageLimitProgressByRecurringBlockID;
    QList<BlockedApp> m_blockedApps;
    QList<BlockedWebsite> m_blockedWebsites;
    QList<HardBlockTarget> m_hardBlockTargets;
    HardBlockSettings m_hardBlockSettings;
    QList<AppGroup> m_appGroups;
    QList<SessionBlock> m_sessionBlocks;
    QList<RecurringBlock> m_recurringBlocks;
    QList<ActiveBlockEntry> m_activeBlockEntries;
    QSet<QUuid> m_activeRecurringBlockIDs;
    BedtimeSettings m_bedtimeSettings;
    DayBoundarySettings m_dayBoundarySettings;
    QList<DailyRecommendationRecord> m_dailyRecommendationRecords;
    QList<BlockRuleEventRecord> m_blockRuleEventRecords;
    std::optional<AgentBlockSuggestion> m_pendingAgentBlockSuggestion;
    std::optional<AgentContextEvent> m_latestAgentContextEvent;
    QHash<QString, ProductivityLabel> m_productivityLabels;
    std::optional<ProductivityTrendsSnapshot> m_productivityTrendsSnapshot;
    ProductivityTrendsRange m_productivityTrendsRange = ProductivityTrendsRange::thirtyDays;
    QString m_nsfwUsageLabel = QStringLiteral("nsfw");

    // Plain fields.
    std::unique_ptr<UsageDatabase> m_database;
    Calendar m_calendar;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<platform::KeyValueStore> m_keyValueStore;
    std::shared_ptr<platform::ServiceManager> m_serviceManager;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<platform::LoginItem> m_loginItem;
    std::shared_ptr<BrowserFocusedURLProviding> m_focusedURLProvider;
    std::shared_ptr<WebsiteBlockingSystemControlling> m_websiteBlockingController;
    AdultSiteBlocklist* m_adultSiteBlocklist = nullptr;
    std::optional<QString> m_appBundleIdentifier;
    bool m_shouldLoadPersistedBlockingState = false;
    bool m_shouldApplySystemWebsiteBlocking = false;
    bool m_shouldManageSystemLoginItem = false;
    std::optional<ActiveSession> m_activeSession;
    QTimer* m_checkpointTimer = nullptr;
    QTimer* m_hardEnforcementTimer = nullptr;
    QSet<qint32> m_pendingTerminationPIDs;
    QTimer* m_websiteEnforcementTimer = nullptr;
    bool m_didStartTracking = false;
    /// One thread: the relaunch agent is written, loaded and removed there, one operation at a time.
    std::unique_ptr<QThreadPool> m_hardLockRelaunchAgentQueue;
    bool m_hardLockRelaunchAgentEnabled = false;
    std::optional<bool> m_pendingHardLockRelaunchAgentState;
    bool m_hardLockRelaunchAgentOperationInFlight = false;
    std::optional<QString> m_lastWebsiteBlockingFingerprint;
    /// The debounced usage-limit refresh; kept after it has run.
    QTimer* m_pendingUsageLimitRefreshWorkItem = nullptr;
    Date m_lastObservedDayStart;
    Date m_lastTimelineRefreshAt = Date::distantPast();
    Date m_lastUsageSummaryRefreshAt = Date::distantPast();
    Date m_lastTrendsRefreshAt = Date::distantPast();
    Date m_lastAutomationStatePersistAt = Date::distantPast();
    std::optional<Date> m_lastUsageLimitEvaluationDayStart;
    /// A failure that the reload following it in the same handler must not clear; reset when the handler ends.
    std::optional<QString> m_errorKeptThroughReload;
    int m_handlerDepth = 0;
};

} // namespace vesper
