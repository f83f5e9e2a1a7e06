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
    /// Required: every "now" of the tracker.
    std::shared_ptr<platform::Clock> clock{};
    /// Rings at instants of the clock and tells when it was set. Without one the loop wakes only at its ticks, which
    /// find the rules' changes and the clock's within a checkpoint's interval.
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
    /// The tracker holds back each piece of kStartHolds (StartHolds.h) until AppUsageTracker::release names it: a start
    /// that shows the window lets each go at its moment of the window's first picture. What the window shows (the
    /// rules, their active blocks, the day's sessions) is read at construction all the same.
    bool holdsStartWork = false;
    bool shouldLoadPersistedBlockingState = true;
    TrackerPlatformServices platform;
    /// The adult-site list; the application's shared list when not given.
    AdultSiteBlocklist* adultSiteBlocklist = nullptr;
    /// Makes the trends snapshots; without one a snapshot states only its range and time.
    TrendsSnapshotBuilder trendsSnapshotBuilder{};
    /// When given (and there is a usage database), the published snapshots are made by this builder on a worker
    /// thread of their own, reading the store through a connection of their own.
    TrendsSnapshotBuilder backgroundTrendsSnapshotBuilder{};
    /// The stored blocking state decoded ahead (see RuleBook::load).
    std::optional<DecodedBlockingStateText> decodedBlockingState{};
    /// Its restoring and the first pass over its rules, made ahead; taken where they hold (see StartRulePass).
    std::shared_ptr<const StartRulePass> startRulePass{};
    /// Runs on the window's thread after each snapshot built in the background is published, once what taking it in
    /// queued has run: the moment the start's work (and later a refresh's) is over.
    std::function<void()> afterBackgroundTrendsTakenIn{};
    /// The refreshes of the day timeline condense it on a worker thread (see TimelineFeed::condenseInBackground).
    bool condenseTimelineInBackground = false;
};

} // namespace tracker

} // namespace vesper
