// The enforcement ticks (running applications every half second, the front page every second) with 20 and 200
// groups under the mixed rules of MixedRules.h, each group blocking ten applications, eight hosts and two keywords. The
// idle cost of the application is what these ticks cost while nothing changes: the rows of the rules in force are
// renewed every 20 s, the rest of the time a tick finds its quiet period and the page verdict it kept. The checkpoint
// also saves the browser session every 30 s and redraws the day's timeline, which grows with every iteration. At rest,
// the same 200 groups under scheduled rules of which none or one is in force show how often the tracker wakes while
// nothing is enforced.

#include "DoublePlatform.h"
#include "EventLoopCpuShare.h"
#include "MixedRules.h"
#include "QtBenchmarkMain.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "platform/Clock.h"
#include "platform/linux/RealtimeClockAlarm.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedBrowserTabs.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

#include <benchmark/benchmark.h>

using namespace vesper;

namespace {

const QString kBrowser = QStringLiteral("org.chromium.Chromium");

/// Which rules hold over the groups.
enum class Rules {
    /// Strict: half under one-time blocks that outlast any run, half under rules always in force.
    allInForce,
    /// A strict daily window over each group that is not open now: nothing is enforced, yet every rule's window
    /// begins and ends some time today.
    noneInForce,
    /// The same, but for one group under a strict rule always in force.
    oneInForce,
};

struct Setup
{
    /// On the system clock the tracker's own timers run the rules in real time; else the benchmark moves the clock.
    explicit Setup(int groupCount, bool systemClock = false, Rules held = Rules::allInForce)
    {
        const Date now(1.8e9);
        clock = std::make_shared<platform::doubles::ManualClock>(now);
        const std::shared_ptr<platform::Clock> trackerClock =
            systemClock ? std::shared_ptr<platform::Clock>(std::make_shared<platform::SystemClock>()) : clock;
        workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
        browser = std::make_shared<platform::doubles::ScriptedBrowserTabs>(
            QHash<QString, QString>{{kBrowser, QStringLiteral("Chromium")}});
        AppUsageTracker::Configuration configuration;
        configuration.database =
            std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), *trackerClock);
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.shouldApplySystemWebsiteBlocking = true;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(trackerClock, workspace);
        // On the system clock, the alarm the application sets at the rules' next change.
        if (systemClock)
            configuration.platform.wallClockAlarm = std::make_shared<platform::RealtimeClockAlarm>(trackerClock);
        configuration.platform.browserTabs = browser;
        // The website rules go to the controller the application uses, which holds them as the browser reads them.
        configuration.platform.websiteBlockingController =
            std::make_shared<WebsiteBlockingController>(browser, adultSites);
        configuration.adultSiteBlocklist = &adultSites;
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));

        if (held == Rules::allInForce) {
            // The rules people use: daily limits and schedules beside blocks always in force, most of them strict, so
            // that the rows of those in force are hard and the running applications are matched against them.
            seedMixedRules(*tracker, groupCount);
        } else {
            seedGroups(*tracker, groupCount);
            // Strict scheduled rules, none of them in force, or one group under a rule always in force.
            const QList<AppGroup> groups = tracker->appGroups();
            const QTime time = QDateTime::currentDateTime().time();
            for (qsizetype index = 0; index < groups.size(); ++index) {
                if (held == Rules::noneInForce || index > 0) {
                    // Windows spread over the part of the day that lies more than an hour from now.
                    const int start = (time.hour() * 60 + time.minute() + 90 + static_cast<int>(index) * 5) % 1440;
                    tracker->rules().createRecurringBlock(
                        groups.at(index).id, RecurringBlock::Condition::scheduled({start, (start + 30) % 1440}), true,
                        0, 0);
                } else {
                    tracker->rules().createRecurringBlock(groups.at(index).id, RecurringBlock::Condition::always(),
                                                          true, 0, 0);
                }
            }
        }

        // Thirty applications that no rule names run, with a browser in front on an allowed page.
        for (qint32 pid = 100; pid < 130; ++pid) {
            const QString id = QStringLiteral("org.allowed.app%1").arg(pid);
            workspace->addRunning({.processIdentifier = pid, .bundleIdentifier = id, .localizedName = id});
        }
        browser->setURL(kBrowser, QStringLiteral("https://allowed.example/reading?q=notes"));
        workspace->activate(
            {.processIdentifier = 99, .bundleIdentifier = kBrowser, .localizedName = QStringLiteral("Chromium")});
    }

    QTemporaryDir directory;
    AdultSiteBlocklist adultSites{std::nullopt};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    std::shared_ptr<platform::doubles::ScriptedBrowserTabs> browser;
    std::unique_ptr<AppUsageTracker> tracker;
};

/// One setup per benchmark and size, so that the clock one benchmark moves on does not reach into another's.
Setup& setup(const std::string& benchmarkName, const benchmark::State& state)
{
    static std::map<std::string, std::unique_ptr<Setup>> setups;
    const int groupCount = static_cast<int>(state.range(0));
    std::unique_ptr<Setup>& entry = setups[benchmarkName + std::to_string(groupCount)];
    if (!entry)
        entry = std::make_unique<Setup>(groupCount);
    return *entry;
}

/// What the half-second timer does while a block is in force.
void BM_ApplicationEnforcementTick(benchmark::State& state)
{
    Setup& s = setup("application", state);
    for (auto _ : state) {
        s.clock->advance(0.5);
        const Date now = s.tracker->now();
        s.tracker->loop().removeExpiredBlocks(now);
        s.tracker->loop().refreshActiveBlocks(now, false);
        s.tracker->loop().enforceBlocksOnRunningApplications(now);
    }
}
BENCHMARK(BM_ApplicationEnforcementTick)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

/// What the one-second timer does while a website rule is in force.
void BM_WebsiteEnforcementTick(benchmark::State& state)
{
    Setup& s = setup("website", state);
    for (auto _ : state) {
        s.clock->advance(1);
        const Date now = s.tracker->now();
        s.tracker->loop().removeExpiredBlocks(now);
        s.tracker->loop().refreshActiveBlocks(now, false);
        s.tracker->loop().enforceFrontmostApplication();
    }
}
BENCHMARK(BM_WebsiteEnforcementTick)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

/// The fifteen-second checkpoint with the same rules.
void BM_CheckpointWithRules(benchmark::State& state)
{
    Setup& s = setup("checkpoint", state);
    for (auto _ : state) {
        s.clock->advance(15);
        s.tracker->loop().performCheckpoint();
    }
}
BENCHMARK(BM_CheckpointWithRules)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

/// The share of one core that the tracker takes at rest with the rules in force, and how often it wakes: its own
/// timers (the enforcement ticks, the checkpoints) on the system clock, for a minute of the event loop.
void BM_IdleWithRules(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)), true);
    EventLoopRest rest;
    for (auto _ : state)
        rest = eventLoopAtRest(60000);
    state.counters["cpu_percent_of_a_core"] = rest.cpuShare * 100;
    // Each wake-up costs more than its own work: a tick that finds nothing to enforce is not run.
    state.counters["wakeups_per_minute"] = rest.wakeupsPerMinute;
}
BENCHMARK(BM_IdleWithRules)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The same at rest with the groups under daily windows, none open now or only one rule in force.
void BM_IdleWithRulesHeld(benchmark::State& state)
{
    const auto held = static_cast<Rules>(state.range(1));
    Setup s(static_cast<int>(state.range(0)), true, held);
    if (s.tracker->loop().hasHardEnforcementTimer() != (held == Rules::oneInForce)) {
        state.SkipWithError("the rules in force are not as arranged");
        return;
    }
    EventLoopRest rest;
    for (auto _ : state)
        rest = eventLoopAtRest(60000);
    state.counters["cpu_percent_of_a_core"] = rest.cpuShare * 100;
    state.counters["wakeups_per_minute"] = rest.wakeupsPerMinute;
}
BENCHMARK(BM_IdleWithRulesHeld)
    ->Args({200, static_cast<int>(Rules::noneInForce)})
    ->Args({200, static_cast<int>(Rules::oneInForce)})
    ->ArgNames({"groups", "held"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
