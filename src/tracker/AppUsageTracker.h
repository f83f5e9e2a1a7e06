#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracker/ApplicationEnforcer.h"
#include "tracker/DayRefresh.h"
#include "tracker/ErrorReport.h"
#include "tracker/HardLockRelaunchAgent.h"
#include "tracker/PublishedFields.h"
#include "tracker/RuleBook.h"
#include "tracker/RuleEditor.h"
#include "tracker/SessionRecorder.h"
#include "tracker/StartHolds.h"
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

// The platform's services are declared with the configuration.
namespace platform {
struct RunningApplication;
} // namespace platform

/// The one central model object that the screens and the Block Agent address. It keeps the published fields and
/// hands each concern to a named part: loop() the desktop's events and enforcement timers, rules() the rule
/// operations and their guards, timeline() the timelines, summary, reports and export, trends() the productivity
/// labels and trends, day() the usage day, sessions() the recorded sessions, relaunchAgent() the hard-lock relaunch.
/// Lives on the main thread; views observe it through publishedFieldChanged.
class AppUsageTracker final : public QObject
{
    Q_OBJECT

public:
    using Field = tracker::Field;
    using ActiveSession = tracker::SessionRecorder::ActiveSession;
    using PlatformServices = tracker::TrackerPlatformServices;
    using Configuration = tracker::TrackerConfiguration;
    using StartHold = tracker::StartHold;

    /// The application's configuration over these services: the usage database in the user's data folder (its
    /// failure to open becomes the initial error), the user's calendar, and a passive tracker (loads, saves and
    /// starts nothing) when "XCTestConfigurationFilePath" is in the environment.
    static Configuration defaultConfiguration(PlatformServices services);
    explicit AppUsageTracker(Configuration configuration);
    ~AppUsageTracker() override;

    /// True when the process environment holds "XCTestConfigurationFilePath", whatever its value.
    static bool isPassiveEnvironment();

    tracker::TrackingLoop& loop() { return m_loop; }
    const tracker::TrackingLoop& loop() const { return m_loop; }
    tracker::TimelineFeed& timeline() { return m_timeline; }
    tracker::TrendsFeed& trends() { return m_trends; }
    const tracker::TrendsFeed& trends() const { return m_trends; }
    const tracker::UsageDay& day() const { return m_day; }
    tracker::HardLockRelaunchAgent& relaunchAgent() { return m_relaunch; }
    const tracker::HardLockRelaunchAgent& relaunchAgent() const { return m_relaunch; }
    tracker::RuleEditor& rules() { return m_ruleEditor; }
    const tracker::RuleEditor& rules() const { return m_ruleEditor; }
    const tracker::SessionRecorder& sessions() const { return m_sessions; }

    // Published fields.
    Date selectedDate() const { return m_day.selectedDate(); }
    const QList<AppUsageSession>& storedSessions() const { return m_sessions.storedSessions(); }
    const QString& activeApplicationName() const { return m_loop.activeApplicationName(); }
    const std::optional<QString>& errorMessage() const { return m_errors.message(); }
    /// What the banner says besides the message, each until the banner is dismissed or its cause is gone.
    const QStringList& errorNotices() const { return m_errors.notices(); }
    Date lastRefresh() const { return m_dayRefresh.lastRefresh(); }
    const QList<TimelineDisplayBlock>& timelineBlocks() const { return m_timeline.timelineBlocks(); }
    const QList<TimelineDisplayBlock>& granularTimelineBlocks() const { return m_timeline.granularTimelineBlocks(); }
    const QList<AppUsageTotal>& usageSummaryTotals() const { return m_timeline.usageSummaryTotals(); }
    double usageSummaryTotalDuration() const { return m_timeline.usageSummaryTotalDuration(); }
    double usageSummaryLeftOutDuration() const { return m_timeline.usageSummaryLeftOutDuration(); }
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

    // Persisted blocking state and the usage day.
    void persistBlockingState();
    void loadPersistedBlockingState(std::optional<DecodedBlockingStateText> decodedAhead = std::nullopt,
                                    std::shared_ptr<const tracker::StartRulePass> startPass = nullptr);
    /// Shows the usage day that holds the date; callers reload usage afterwards.
    void setSelectedDate(Date date) { m_day.select(date); }
    void setDayBoundaryStartHour(int hour);

    // Session recording and reload.
    std::optional<DateInterval> finishActiveSession(Date end, bool continuing);
    void reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh);
    /// Lets the piece of the start's work go that was held since construction (see
    /// TrackerConfiguration::holdsStartWork); nothing when it is not held, or was let go already.
    void release(StartHold hold);
    /// What the start still holds back, in the order of kStartHolds; nothing once all of it was let go.
    const QList<StartHold>& heldStartWork() const { return m_startHolds; }
    /// Opens a session; the tracking loop is its caller.
    void beginActiveSession(ActiveSession session) { m_sessions.beginActiveSession(std::move(session)); }

    // Trends and the NSFW label.
    /// The stored sessions up to now and the one in progress, as the trends read them.
    QList<AppUsageSession> loadTrendSessions(Date now) const;
    void setNSFWUsageLabel(const QString& label);
    std::optional<qint64> deleteNSFWHistory();
    const QSet<qint32>& pendingTerminationPIDs() const { return m_killer.pendingTerminationPIDs(); }
    std::optional<Date> hardLockActiveUntil(Date now) const { return m_rules.hardLockActiveUntil(now); }

    /// Replaces the error text shown in the window's banner.
    void setErrorMessage(std::optional<QString> message) { m_errors.show(std::move(message)); }
    /// Adds these notices to the banner, after the message and the notices that stand, each once.
    void addErrorNotices(const QStringList& notices) { m_errors.addNotices(notices); }
    /// The banner's whole text: the message, then the notices, one a line.
    std::optional<QString> errorBannerText() const { return m_errors.bannerText(); }
    /// The banner's close button: its message and its notices go.
    void dismissErrorBanner() { m_errors.dismiss(); }

Q_SIGNALS:
    void publishedFieldChanged(AppUsageTracker::Field field);

private:
    using HandlerScope = tracker::ErrorReport::HandlerScope;
    bool isHeld(StartHold hold) const { return m_startHolds.contains(hold); }
    /// Does the work that the hold kept back; false for a hold that has none here.
    bool letGo(StartHold hold);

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
    tracker::DayRefresh m_dayRefresh;
    tracker::HardLockRelaunchAgent m_relaunch;
    std::shared_ptr<platform::Workspace> m_workspace;
    tracker::ApplicationEnforcer m_killer;
    tracker::WebsiteEnforcer m_websites;
    tracker::TrackingLoop m_loop;
    tracker::RuleEditor m_ruleEditor;
    bool m_shouldLoadPersistedBlockingState = false;
    /// What the start still holds back, each until released.
    QList<StartHold> m_startHolds;
};

} // namespace vesper
