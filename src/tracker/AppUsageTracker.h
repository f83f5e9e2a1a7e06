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
#include "tracker/RuleEditor.h"
#include "tracker/SessionRecorder.h"
#include "tracker/TimelineFeed.h"
#include "tracker/TrackerConfiguration.h"
#include "tracker/TrackingLoop.h"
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
/// user-facing error text. It hands each concern to the collaborator that owns it; the two that callers address
/// directly are reached by name, loop() and rules():
///
///   m_loop        TrackingLoop      the desktop's events, the checkpoint, the active blocks, the enforcement timers
///   m_ruleEditor  RuleEditor        the rule operations and their guards, the agent's records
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

    using PlatformServices = tracker::TrackerPlatformServices;
    using Configuration = tracker::TrackerConfiguration;

    /// The application's configuration over these services: the usage database in the user's data folder (its
    /// failure to open becomes the initial error), the user's calendar, and a passive tracker (loads, saves and
    /// starts nothing) when "XCTestConfigurationFilePath" is in the environment.
    static Configuration defaultConfiguration(PlatformServices services);
    explicit AppUsageTracker(Configuration configuration);
    ~AppUsageTracker() override;

    /// True when the process environment holds "XCTestConfigurationFilePath", whatever its value.
    static bool isPassiveEnvironment();

    /// The desktop's events, the checkpoint, the active blocks and the enforcement timers.
    tracker::TrackingLoop& loop() { return m_loop; }
    const tracker::TrackingLoop& loop() const { return m_loop; }
    /// The day's timelines, the usage summary, reports and export, the NSFW label.
    tracker::TimelineFeed& timeline() { return m_timeline; }
    /// The productivity labels and the trends snapshot.
    tracker::TrendsFeed& trends() { return m_trends; }
    const tracker::TrendsFeed& trends() const { return m_trends; }
    /// The usage day: its boundary, the day observed and the day selected.
    const tracker::UsageDay& day() const { return m_day; }
    /// The agent that restarts the application while a hard lock holds.
    tracker::HardLockRelaunchAgent& relaunchAgent() { return m_relaunch; }
    const tracker::HardLockRelaunchAgent& relaunchAgent() const { return m_relaunch; }
    /// The rule operations and their guards.
    tracker::RuleEditor& rules() { return m_ruleEditor; }
    const tracker::RuleEditor& rules() const { return m_ruleEditor; }

    // Published fields.
    Date selectedDate() const { return m_day.selectedDate(); }
    const QList<AppUsageSession>& storedSessions() const { return m_sessions.storedSessions(); }
    const QString& activeApplicationName() const { return m_loop.activeApplicationName(); }
    const std::optional<QString>& errorMessage() const { return m_errors.message(); }
    Date lastRefresh() const { return m_loop.lastRefresh(); }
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
    const std::optional<ActiveSession>& activeSession() const { return m_sessions.activeSession(); }
    std::optional<Date> lastUsageLimitEvaluationDayStart() const { return m_rules.lastUsageLimitEvaluationDayStart(); }
    Date lastTrendsRefreshAt() const { return m_trends.lastRefreshAt(); }

    // Persisted blocking state, productivity labels and NSFW label.
    void persistBlockingState();
    void loadPersistedBlockingState();
    /// The label trimmed; "nsfw" when nothing remains, else its first 40 characters.
    static QString normalizedNSFWUsageLabel(const QString& label) { return tracker::normalizedNSFWUsageLabel(label); }

    // Usage day.
    /// Shows the usage day that holds the date; callers reload usage afterwards.
    void setSelectedDate(Date date) { m_day.select(date); }
    void setDayBoundaryStartHour(int hour);

    // Session recording and reload.
    std::optional<DateInterval> finishActiveSession(Date end, bool continuing);
    void reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh);
    /// Opens a session; the tracking loop is its caller.
    void beginActiveSession(ActiveSession session) { m_sessions.beginActiveSession(std::move(session)); }

    // Day timelines and the cache.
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

    // Usage reports and the history export.
    /// "today", "past_7_days" and "past_30_days", each list cut to the row limit. Like the report of one period,
    /// throws UsageDatabaseError when the store cannot be read rather than report no usage.
    QList<UsageStatsReport> usageStatsReports(qint64 rowLimit) { return m_timeline.usageStatsReports(rowLimit, now()); }
    /// The periods of the three standard reports at now, so that a reader can make only the one it needs.
    QList<ReportPeriod> usageStatsReportPeriods() const
    {
        return standardReportPeriods(now(), m_day.startHour(), m_day.calendar());
    }
    /// The whole history as CSV; throws UsageDatabaseError when the store cannot be read.
    HistoryExport timelineHistoryCSV() { return m_timeline.timelineHistoryCSV(now()); }

    // Usage summary, trends, NSFW label and history.
    void refreshUsageSummary(Date now, bool force);
    /// The stored sessions up to now and the one in progress, as the trends read them.
    QList<AppUsageSession> loadTrendSessions(Date now) const;

    // Productivity labels and the trends range.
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
    const QSet<qint32>& pendingTerminationPIDs() const { return m_killer.pendingTerminationPIDs(); }
    std::optional<Date> hardLockActiveUntil(Date now) const { return m_rules.hardLockActiveUntil(now); }

    /// Replaces the error text shown in the window's banner.
    void setErrorMessage(std::optional<QString> message) { m_errors.show(std::move(message)); }
    /// Adds these texts after the banner's text, keeping what the tracker itself said (at its start, say).
    void addErrorNotices(const QStringList& notices) { m_errors.addNotices(notices); }

Q_SIGNALS:
    void publishedFieldChanged(AppUsageTracker::Field field);

private:
    using HandlerScope = tracker::ErrorReport::HandlerScope;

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
    tracker::TrackingLoop m_loop;
    tracker::RuleEditor m_ruleEditor;
    bool m_shouldLoadPersistedBlockingState = false;
};

} // namespace vesper
