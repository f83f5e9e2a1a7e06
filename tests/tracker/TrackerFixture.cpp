/*
 * Builds an AppUsageTracker wired to in-memory and scripted doubles, so tests control time and
 * platform behaviour. The constructor creates the doubles once, and each configuration hands out
 * those same instances. Trackers made in turn from one fixture therefore share the key-value store
 * and database path, which lets a test imitate a restart.
 */
#include "tracker/TrackerFixture.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "tracking/UsageDatabase.h"

#include <QDateTime>
#include <QTimeZone>

namespace vesper::test {

TrackerFixture::TrackerFixture()
    : clock(std::make_shared<platform::doubles::ManualClock>(utc(2024, 6, 11, 12))),
      store(std::make_shared<platform::doubles::InMemoryKeyValueStore>()),
      serviceManager(std::make_shared<platform::doubles::RecordingServiceManager>()),
      workspace(std::make_shared<platform::doubles::ScriptedWorkspace>()),
      loginItem(std::make_shared<platform::doubles::FakeLoginItem>()),
      browser(std::make_shared<platform::doubles::ScriptedBrowserTabs>(
          QHash<QString, QString>{{QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium")}})),
      websiteBlocker(std::make_shared<RecordingWebsiteBlocker>()),
      adultSites(std::make_unique<AdultSiteBlocklist>(std::nullopt))
{
    databasePath = directory.filePath(QStringLiteral("usage.sqlite"));
}

AppUsageTracker::Configuration TrackerFixture::configuration(bool startTracking, bool withDatabase)
{
    AppUsageTracker::Configuration configuration;
    // Without a database the pointer keeps its default. With one, each call opens a new
    // UsageDatabase on the same path.
    if (withDatabase)
        configuration.database = std::make_unique<UsageDatabase>(databasePath, *clock);
    configuration.calendar = calendar;
    configuration.shouldApplySystemWebsiteBlocking = true;
    configuration.shouldManageSystemLoginItem = true;
    configuration.startTracking = startTracking;
    configuration.shouldLoadPersistedBlockingState = true;
    // One clock object fills both time roles, so the current time and alarms cannot drift apart.
    // Designated initializers must follow the declaration order of the fields.
    configuration.platform = {.clock = clock,
                              .wallClockAlarm = clock,
                              .keyValueStore = store,
                              .serviceManager = serviceManager,
                              .workspace = workspace,
                              .loginItem = loginItem,
                              .browserTabs = browser,
                              .websiteBlockingController = websiteBlocker};
    // This is a raw pointer that the fixture still owns, so the fixture must outlive the tracker.
    configuration.adultSiteBlocklist = adultSites.get();
    return configuration;
}

std::unique_ptr<AppUsageTracker> TrackerFixture::makeTracker(bool startTracking, bool withDatabase)
{
    return std::make_unique<AppUsageTracker>(configuration(startTracking, withDatabase));
}

// Pinning the zone to UTC keeps results independent of the machine's local zone: utc(2024, 6, 11,
// 12) is 12:00 UTC on 11 June 2024.
Date TrackerFixture::utc(int year, int month, int day, int hour, int minute, int second)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc()));
}

} // namespace vesper::test
