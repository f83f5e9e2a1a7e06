#include "tracker/AppUsageTracker.h"

#include "blocking/rules/ApplicationVerdict.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "model/DayBoundary.h"
#include "platform/BrowserTabs.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/LoginItem.h"
#include "platform/ServiceManager.h"
#include "platform/WallClockAlarm.h"
#include "platform/Workspace.h"
#include "tracker/StartRulePass.h"
#include "tracking/UsageDatabase.h"

#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vesper {

namespace {

/// The tracker picks no clock of its own: the caller hands in the system's or a test's.
std::shared_ptr<platform::Clock> requiredClock(std::shared_ptr<platform::Clock> clock)
{
    if (!clock)
        throw std::invalid_argument("a tracker needs the platform's clock");
    return clock;
}

/// Without a store there is nowhere to load from or save to.
platform::KeyValueStore* persistentStore(const AppUsageTracker::Configuration& configuration)
{
    return configuration.shouldLoadPersistedBlockingState ? configuration.platform.keyValueStore.get() : nullptr;
}

} // namespace

AppUsageTracker::Configuration AppUsageTracker::defaultConfiguration(PlatformServices services)
{
    const bool passive = isPassiveEnvironment();
    Configuration configuration;
    configuration.platform = std::move(services);
    configuration.platform.clock = requiredClock(std::move(configuration.platform.clock));
    try {
        configuration.database = std::make_unique<UsageDatabase>(*configuration.platform.clock);
    } catch (const UsageDatabaseError& error) {
        configuration.initialErrorMessage = QStringLiteral("SQLite init failed: ") + error.description();
    } catch (const UsageDatabaseLocationError& error) {
        configuration.initialErrorMessage = QStringLiteral("SQLite init failed: ") + error.description();
    }
    configuration.calendar = Calendar::current();
    configuration.startTracking = !passive;
    configuration.shouldLoadPersistedBlockingState = !passive;
    return configuration;
}

bool AppUsageTracker::isPassiveEnvironment()
{
    return QProcessEnvironment::systemEnvironment().contains(QStringLiteral("XCTestConfigurationFilePath"));
}

AppUsageTracker::AppUsageTracker(Configuration configuration)
    : m_publisher([this](Field field) { Q_EMIT publishedFieldChanged(field); }),
      m_clock(requiredClock(configuration.platform.clock)), m_errors(m_publisher),
      m_day(configuration.calendar, m_publisher, m_clock->now()),
      m_sessions(std::move(configuration.database), m_day, m_errors, m_publisher),
      m_keyValueStore(configuration.platform.keyValueStore),
      m_rules(persistentStore(configuration), m_day, configuration.platform.appBundleIdentifier, m_errors, m_publisher),
      m_timeline(m_sessions, m_day, *m_clock,
                 configuration.adultSiteBlocklist ? *configuration.adultSiteBlocklist : AdultSiteBlocklist::shared(),
                 persistentStore(configuration), m_errors, m_publisher),
      m_trends(persistentStore(configuration), m_sessions, m_day, m_timeline, m_rules, m_errors, m_publisher),
      m_dayRefresh(m_sessions, m_timeline, m_trends, m_publisher, *m_clock),
      m_relaunch(configuration.platform.serviceManager, *m_clock, m_errors),
      m_workspace(configuration.platform.workspace),
      m_killer(
          m_workspace,
          [this](const platform::RunningApplication& application) { return m_loop.blockedApp(application, now()); },
          m_errors),
      m_websites(configuration.platform.browserTabs, configuration.platform.websiteBlockingController,
                 m_timeline.adultHostPredicate(), m_errors),
      m_loop(
          {m_rules, m_sessions, m_day, m_timeline, m_relaunch, m_killer, m_websites, m_errors, m_publisher, *m_clock,
           m_dayRefresh},
          {.workspace = m_workspace,
           .loginItem = std::move(configuration.platform.loginItem),
           .alarm = std::move(configuration.platform.wallClockAlarm),
           .shouldApplySystemWebsiteBlocking =
               configuration.shouldApplySystemWebsiteBlocking.value_or(!isPassiveEnvironment()),
           .shouldManageSystemLoginItem = configuration.shouldManageSystemLoginItem.value_or(!isPassiveEnvironment())}),
      m_ruleEditor({m_loop, m_rules, m_sessions, m_day, m_relaunch, m_errors, *m_clock})
{
    HandlerScope scope(m_errors);
    if (configuration.holdsStartWork) {
        for (const tracker::StartHoldRow& row : tracker::kStartHolds) {
            // A tracker that does not start tracking has none to hold.
            if (row.hold != StartHold::tracking || configuration.startTracking)
                m_startHolds.append(row.hold);
        }
    }
    m_trends.setBuilder(std::move(configuration.trendsSnapshotBuilder));
    if (configuration.backgroundTrendsSnapshotBuilder) {
        m_trends.buildInBackground(std::move(configuration.backgroundTrendsSnapshotBuilder),
                                   std::move(configuration.afterBackgroundTrendsTakenIn));
        m_trends.holdBackgroundBuilds(isHeld(StartHold::trendsBuilds));
    }
    if (configuration.condenseTimelineInBackground)
        m_timeline.condenseInBackground();

    m_shouldLoadPersistedBlockingState = persistentStore(configuration) != nullptr;
    m_errors.show(std::move(configuration.initialErrorMessage));
    // The browsers' rules are enforcement too: the first pass of the tracking gives them.
    m_loop.holdWebsiteRulesUntilStart(isHeld(StartHold::tracking));

    if (m_shouldLoadPersistedBlockingState) {
        m_rules.holdSaves(isHeld(StartHold::startSave));
        loadPersistedBlockingState(std::move(configuration.decodedBlockingState),
                                   std::move(configuration.startRulePass));
        m_rules.holdSaves(false);
        m_trends.loadProductivityLabels();
        m_timeline.loadNSFWUsageLabel();
        m_day.select(m_day.lastObservedDayStart());
        // A group that blocks adult sites with a list that cannot be used would do nothing without a word.
        if (std::ranges::any_of(appGroups(), &AppGroup::blocksAdultSites))
            m_loop.reportUnusableAdultSiteList();
    }

    if (configuration.startTracking && !isHeld(StartHold::tracking))
        m_loop.startTracking();
    else
        reloadUsage(false, false);
}

void AppUsageTracker::release(StartHold hold)
{
    const qsizetype at = m_startHolds.indexOf(hold);
    if (at < 0)
        return;
    // Taken off first, so that what the work does meanwhile finds it let go; back in its place when nothing let it go,
    // so that heldStartWork shows a hold whose work is missing here.
    m_startHolds.removeAt(at);
    if (!letGo(hold))
        m_startHolds.insert(std::min(at, m_startHolds.size()), hold);
}

bool AppUsageTracker::letGo(StartHold hold)
{
    switch (hold) {
    case StartHold::tracking: {
        HandlerScope scope(m_errors);
        m_loop.startTracking();
        return true;
    }
    case StartHold::trendsBuilds:
        m_trends.holdBackgroundBuilds(false);
        return true;
    case StartHold::startSave:
        m_rules.saveIfHeldBack(now());
        return true;
    case StartHold::dayReadMemory:
        // The first other day shown reads into memory written now, while nothing waits, rather than into new memory;
        // later a day read takes the list that the one before it let go.
        if (UsageDatabase* store = database()) {
            try {
                store->prepareDayReadMemory();
            } catch (const UsageDatabaseError&) {
                // The day read then takes new memory, as it would have.
            }
        }
        return true;
    }
    return false;
}

AppUsageTracker::~AppUsageTracker() = default;

Date AppUsageTracker::now() const
{
    return m_clock->now();
}

void AppUsageTracker::persistBlockingState()
{
    m_rules.persist(now());
}

QList<AppUsageSession> AppUsageTracker::loadTrendSessions(Date now) const
{
    QList<AppUsageSession> sessions = m_trends.loadStoredSessions(now);
    if (std::optional<AppUsageSession> open = m_sessions.activeSessionUntil(now))
        sessions.append(std::move(*open));
    return sessions;
}

void AppUsageTracker::loadPersistedBlockingState(std::optional<DecodedBlockingStateText> decodedAhead,
                                                 std::shared_ptr<const tracker::StartRulePass> startPass)
{
    Date now = this->now();
    // Made a moment ago in the same usage day, the start's pass is what this start would have made had it reached here
    // then: the restoring and the pass are taken at that instant (the tracking's own first pass follows).
    if (startPass && startPass->input.now <= now &&
        usageDayInterval(startPass->input.now, startPass->input.dayStartHour, startPass->input.calendar).contains(now))
        now = startPass->input.now;
    else
        startPass.reset();
    const tracker::RuleBook::LoadResult result =
        m_rules.load(now, std::move(decodedAhead), startPass ? &startPass->restored : nullptr);
    if (result != tracker::RuleBook::LoadResult::loaded && result != tracker::RuleBook::LoadResult::loadedNeedsSave)
        return;
    m_loop.removeExpiredBlocks(now);
    m_loop.refreshActiveBlocks(now, true, startPass.get());
    if (result == tracker::RuleBook::LoadResult::loadedNeedsSave)
        persistBlockingState();
}

void AppUsageTracker::setDayBoundaryStartHour(int hour)
{
    switch (m_day.requestStartHour(hour, now())) {
    case tracker::UsageDay::StartHourRequest::refused:
        setErrorMessage(QStringLiteral("That reset time is not available."));
        return;
    case tracker::UsageDay::StartHourRequest::unchanged:
        return;
    case tracker::UsageDay::StartHourRequest::changed:
        persistBlockingState();
        return;
    }
}

std::optional<DateInterval> AppUsageTracker::finishActiveSession(Date end, bool continuing)
{
    return m_sessions.finishActiveSession(end, continuing);
}

void AppUsageTracker::reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh)
{
    m_dayRefresh.reload(forceTimelineRefresh, forceSummaryRefresh);
}

void AppUsageTracker::setNSFWUsageLabel(const QString& label)
{
    if (!m_timeline.setNSFWUsageLabel(label))
        return;
    const Date now = this->now();
    m_timeline.refreshTimeline(now, true);
    m_dayRefresh.refreshSummary(now, true);
}

std::optional<qint64> AppUsageTracker::deleteNSFWHistory()
{
    // The deletion lowers today's usage, which would release a strict usage limit that adult sites tripped.
    if (!m_ruleEditor.canChangeHardBlockSettings(now()))
        return std::nullopt;
    if (const std::optional<QString> unavailable = m_timeline.adultSiteListUnavailableText()) {
        setErrorMessage(*unavailable);
        return std::nullopt;
    }
    const Date now = this->now();
    const std::optional<qint64> deleted = m_sessions.deleteAdultHistory(m_timeline.adultHostPredicate(), now);
    if (!deleted)
        return std::nullopt;
    m_trends.forgetStoredHistory();
    if (m_sessions.database()) {
        reloadUsage(true, true);
    } else {
        m_dayRefresh.publishLastRefresh(now);
        m_timeline.refreshTimeline(now, true);
        m_dayRefresh.refreshSummary(now, true);
    }
    m_loop.refreshActiveBlocks(now, true);
    m_trends.replaceSnapshot(now);
    return deleted;
}

} // namespace vesper
