#pragma once

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedBrowserTabs.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracker/RecordingWebsiteBlocker.h"

#include <QTemporaryDir>

#include <memory>

namespace vesper::test {

/// Everything a tracker is built from, as test doubles: a manual clock, an in-memory store, a temporary
/// usage database, a scripted workspace and browser, and recording service manager and website blocker.
struct TrackerFixture
{
    TrackerFixture();

    /// A tracker over the fixture's doubles. Without tracking unless asked; the database is opened afresh
    /// on the fixture's file each time.
    std::unique_ptr<AppUsageTracker> makeTracker(bool startTracking = false, bool withDatabase = true);
    AppUsageTracker::Configuration configuration(bool startTracking = false, bool withDatabase = true);

    /// An instant in UTC.
    static Date utc(int year, int month, int day, int hour, int minute = 0, int second = 0);

    QTemporaryDir directory;
    QString databasePath;
    Calendar calendar{QTimeZone::utc()};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::shared_ptr<platform::doubles::InMemoryKeyValueStore> store;
    std::shared_ptr<platform::doubles::RecordingServiceManager> serviceManager;
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    std::shared_ptr<platform::doubles::FakeLoginItem> loginItem;
    std::shared_ptr<platform::doubles::ScriptedBrowserTabs> browser;
    std::shared_ptr<RecordingWebsiteBlocker> websiteBlocker;
    std::unique_ptr<AdultSiteBlocklist> adultSites;
};

} // namespace vesper::test
