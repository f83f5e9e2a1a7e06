// A checkpoint tick and an application switch with a year of history in the usage database.

#include "DoublePlatform.h"
#include "QtBenchmarkMain.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/Sqlite.h"
#include "tracking/UsageDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace vesper;

namespace {

// Times two tracker operations against one shared fixture. The first call to `setup()` fills a
// temporary database and starts a tracking tracker on it; later calls reuse both. Each iteration
// moves the manual clock forward, then either calls the checkpoint directly or activates another
// application in the scripted workspace, so no real time has to pass. Clock and tracker state
// carry over from one benchmark run to the next.
constexpr int kDays = 365;
constexpr int kSessionsPerDay = 400;

// Both the 0 to 4 distribution in `fillHistory` and `pid % 5` below rely on there being exactly
// five entries.
const char* const kApps[] = {"org.editor", "org.mail", "org.chat", "org.terminal", "org.music"};

/// A year of sessions, switching between a handful of applications, ending just before now.
void fillHistory(const QString& path, Date now)
{
    platform::doubles::ManualClock clock(now);
    UsageDatabase database(path, clock);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> app(0, 4);
    std::uniform_real_distribution<double> length(20, 120);
    // One transaction spans all 146,000 inserts, so SQLite does not commit each row separately.
    database.execute("BEGIN IMMEDIATE TRANSACTION;");
    Date cursor = now - kDays * 86400.0;
    for (int i = 0; i < kDays * kSessionsPerDay; ++i) {
        const char* bundle = kApps[app(random)];
        const double seconds = length(random);
        database.insertSession({QUuid(), QString::fromLatin1(bundle), QString::fromLatin1(bundle), std::nullopt, cursor,
                                cursor + seconds});
        // Starts are 86400 / 400 = 216 s apart and a session lasts at most 120 s, so sessions
        // never overlap and the last ends at least 96 s before `now`.
        cursor = cursor + 86400.0 / kSessionsPerDay;
    }
    database.execute("COMMIT;");
}

struct Setup
{
    Setup()
    {
        const Date now(1.8e9);
        path = directory.filePath(QStringLiteral("usage.sqlite"));
        fillHistory(path, now);
        clock = std::make_shared<platform::doubles::ManualClock>(now);
        workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
        AppUsageTracker::Configuration configuration;
        configuration.database = std::make_unique<UsageDatabase>(path, *clock);
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock, workspace);
        configuration.adultSiteBlocklist = &adultSites;
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    // Members are destroyed in reverse order: the tracker goes first, while the blocklist it was
    // given by address and the directory holding its database still exist.
    QTemporaryDir directory;
    QString path;
    AdultSiteBlocklist adultSites{std::nullopt};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    std::unique_ptr<AppUsageTracker> tracker;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void BM_CheckpointTick(benchmark::State& state)
{
    Setup& s = setup();
    s.workspace->activate({.processIdentifier = 10,
                           .bundleIdentifier = QStringLiteral("org.editor"),
                           .localizedName = QStringLiteral("Editor")});
    for (auto _ : state) {
        s.clock->advance(15);
        s.tracker->loop().performCheckpoint();
    }
}
BENCHMARK(BM_CheckpointTick)->Unit(benchmark::kMillisecond);

void BM_ApplicationSwitch(benchmark::State& state)
{
    Setup& s = setup();
    qint32 pid = 20;
    for (auto _ : state) {
        s.clock->advance(20);
        // Pids 20, 21, ... 25 pick entries 0, 1, ... 0, so successive activations in a run differ
        // in both pid and bundle.
        const char* bundle = kApps[pid % 5];
        s.workspace->activate({.processIdentifier = pid,
                               .bundleIdentifier = QString::fromLatin1(bundle),
                               .localizedName = QString::fromLatin1(bundle)});
        ++pid;
    }
}
BENCHMARK(BM_ApplicationSwitch)->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
