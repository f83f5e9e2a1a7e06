#pragma once

#include "model/Calendar.h"
#include "model/PersistedBlockingState.h"
#include "tracker/TrendsFeed.h"

#include <QString>

#include <memory>
#include <optional>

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
class WallClockAlarm;
class Workspace;
} // namespace platform

namespace tracker {

struct StartRulePass;

/// The platform pieces the tracker works through; tests hand in doubles.
struct TrackerPlatformServices
{
    std::shared_ptr<platform::Clock> clock{};
    /// Rings at instants of the clock and tells when it was set; without one, a timer counts the time as it passes.
    std::shared_ptr<platform::WallClockAlarm> wallClockAlarm{};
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
struct TrackerConfiguration
{
    std::unique_ptr<UsageDatabase> database;
    std::optional<QString> initialErrorMessage;
    Calendar calendar = Calendar::current();
    std::optional<bool> shouldApplySystemWebsiteBlocking;
    std::optional<bool> shouldManageSystemLoginItem;
    bool startTracking = true;
    /// With startTracking, tracking (the desktop's events, the front application's session, the enforcement timers and
    /// their pass over the rules, the browsers' rules) begins at AppUsageTracker::startHeldTracking() rather than at
    /// construction: a start that shows the window begins it once the window's first frame is out. The rules, their
    /// active blocks and the day's sessions that the window shows are read at construction all the same.
    bool trackingWaitsForRelease = false;
    bool shouldLoadPersistedBlockingState = true;
    TrackerPlatformServices platform;
    /// The adult-site list; the application's shared list when not given.
    AdultSiteBlocklist* adultSiteBlocklist = nullptr;
    /// Makes the trends snapshots; without one a snapshot states only its range and time.
    TrendsSnapshotBuilder trendsSnapshotBuilder{};
    /// When given (and there is a usage database), the published snapshots are made by this builder on a worker
    /// thread of their own, reading the store through a connection of their own.
    TrendsSnapshotBuilder backgroundTrendsSnapshotBuilder{};
    /// The background builds wait until AppUsageTracker::releaseBackgroundTrendsBuilds(): a start that shows the
    /// window reads the whole history for the trends only once the window's first page is on screen.
    bool backgroundTrendsBuildsWaitForRelease = false;
    /// The stored blocking state decoded ahead (see RuleBook::load).
    std::optional<DecodedBlockingStateText> decodedBlockingState{};
    /// Its restoring and the first pass over its rules, made ahead; taken where they hold (see StartRulePass).
    std::shared_ptr<const StartRulePass> startRulePass{};
    /// The blocking state's write-back at the start (rows renewed, records pruned) waits until
    /// AppUsageTracker::releaseBackgroundTrendsBuilds() too: a start that shows the window writes it once the window's
    /// first page is on screen. A save asked for before then writes it at once.
    bool startSaveWaitsForRelease = false;
    /// Runs on the window's thread after each snapshot built in the background is published, once what taking it in
    /// queued has run: the moment the start's work (and later a refresh's) is over.
    std::function<void()> afterBackgroundTrendsTakenIn{};
    /// The refreshes of the day timeline condense it on a worker thread (see TimelineFeed::condenseInBackground).
    bool condenseTimelineInBackground = false;
};

} // namespace tracker

} // namespace vesper
