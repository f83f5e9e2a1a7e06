/*
 * Builds the tracker and takes it down. The platform pieces installed for the process are joined
 * with a newly opened database into a configuration; the constructor moves that into the members,
 * settles what the environment allows, restores the stored state and finally starts tracking or
 * only reloads the usage. installPlatformServices has to run before the default constructor, which
 * copies the installed pieces at that moment.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "model/DayBoundary.h"
#include "platform/BrowserTabs.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "platform/ServiceManager.h"
#include "tracking/UsageDatabase.h"

#include <QProcessEnvironment>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace vesper {

namespace {

AppUsageTracker::PlatformServices& installedServices()
{
    // Created on first use, so installing services does not depend on the order in which static
    // objects are initialised.
    static AppUsageTracker::PlatformServices services;
    return services;
}

AppUsageTracker::Configuration defaultConfiguration()
{
    const bool passive = AppUsageTracker::isPassiveEnvironment();
    const AppUsageTracker::PlatformServices& services = installedServices();

    AppUsageTracker::Configuration configuration;
    // Copies the shared pointers: trackers built this way share the same pieces, and a later
    // install does not reach a tracker that already exists.
    configuration.platform = services;
    // The clock has to be filled in before the database is opened, because the database's
    // constructor is handed a reference to it.
    if (!configuration.platform.clock)
        configuration.platform.clock = std::make_shared<platform::SystemClock>();
    // A database that cannot be opened does not stop construction: the pointer stays null and the
    // reason travels in the configuration until it becomes the tracker's error message.
    try {
        configuration.database = std::make_unique<UsageDatabase>(*configuration.platform.clock);
    } catch (const UsageDatabaseError& error) {
        configuration.initialErrorMessage = QStringLiteral("SQLite init failed: ") + error.description();
    } catch (const UsageDatabaseLocationError& error) {
        configuration.initialErrorMessage = QStringLiteral("SQLite init failed: ") + error.description();
    }
    configuration.calendar = Calendar::current();
    // In a passive environment the tracker neither tracks nor reads stored rules, so the
    // constructor ends in its reloadUsage branch.
    configuration.startTracking = !passive;
    configuration.shouldLoadPersistedBlockingState = !passive;
    return configuration;
}

} // namespace

void AppUsageTracker::installPlatformServices(PlatformServices services)
{
    installedServices() = std::move(services);
}

bool AppUsageTracker::isPassiveEnvironment()
{
    // Only the presence of the variable counts, not its value; XCTest sets it in the process that
    // hosts the tests.
    return QProcessEnvironment::systemEnvironment().contains(QStringLiteral("XCTestConfigurationFilePath"));
}

AppUsageTracker::AppUsageTracker() : AppUsageTracker(defaultConfiguration()) {}

AppUsageTracker::AppUsageTracker(Configuration configuration)
    : m_database(std::move(configuration.database)), m_calendar(std::move(configuration.calendar)),
      m_clock(configuration.platform.clock ? std::move(configuration.platform.clock)
                                           : std::make_shared<platform::SystemClock>()),
      m_keyValueStore(std::move(configuration.platform.keyValueStore)),
      m_serviceManager(std::move(configuration.platform.serviceManager)),
      m_workspace(std::move(configuration.platform.workspace)),
      m_loginItem(std::move(configuration.platform.loginItem)),
      m_browserTabs(std::move(configuration.platform.browserTabs)),
      m_websiteBlockingController(std::move(configuration.platform.websiteBlockingController)),
      m_adultSiteBlocklist(configuration.adultSiteBlocklist ? configuration.adultSiteBlocklist
                                                            : &AdultSiteBlocklist::shared()),
      m_appBundleIdentifier(std::move(configuration.platform.appBundleIdentifier)),
      m_hardLockRelaunchAgentQueue(std::make_unique<QThreadPool>())
{
    HandlerScope scope(*this);
    // A single thread makes the relaunch-agent operations run one at a time, so two of them cannot
    // overlap.
    m_hardLockRelaunchAgentQueue->setMaxThreadCount(1);
    m_hardLockRelaunchAgentQueue->setThreadPriority(QThread::LowPriority);
    m_lastRefresh = m_clock->now();

    const bool passive = isPassiveEnvironment();
    // An explicit choice in the configuration wins, even in a passive environment; the environment
    // decides only when nothing was given.
    m_shouldApplySystemWebsiteBlocking = configuration.shouldApplySystemWebsiteBlocking.value_or(!passive);
    m_shouldManageSystemLoginItem = configuration.shouldManageSystemLoginItem.value_or(!passive);
    // Without a store there is nowhere to load from or save to.
    m_shouldLoadPersistedBlockingState = configuration.shouldLoadPersistedBlockingState && m_keyValueStore;

    const Date constructedAt = m_clock->now();
    // The user's own start hour is not loaded yet, so the default hour serves for now. It stays in
    // use when loading is off or nothing is stored.
    m_lastObservedDayStart = dayStart(constructedAt, kDefaultDayStartHour, m_calendar);
    m_selectedDate = m_lastObservedDayStart;
    // Set before the loading below, so a message about unreadable rules replaces this one.
    m_errorMessage = std::move(configuration.initialErrorMessage);

    if (m_shouldLoadPersistedBlockingState) {
        loadPersistedBlockingState();
        loadProductivityLabels();
        loadNSFWUsageLabel();
        // Loading may have moved m_lastObservedDayStart to the user's start hour; without this
        // second assignment the selected day would still begin at the default hour.
        m_selectedDate = m_lastObservedDayStart;
    }

    // Comes last, so that either branch works with the restored rules and day start.
    if (configuration.startTracking)
        startTracking();
    else
        reloadUsage(false, false);
}

AppUsageTracker::~AppUsageTracker()
{
    // Lets a running relaunch-agent operation finish; its answer then finds no tracker.
    m_hardLockRelaunchAgentQueue->waitForDone();
}

Date AppUsageTracker::now() const
{
    return m_clock->now();
}

void AppUsageTracker::setErrorMessage(std::optional<QString> message)
{
    publish(m_errorMessage, std::move(message), Field::ErrorMessage);
}

} // namespace vesper
