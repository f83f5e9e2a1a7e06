// The heap that drawing the dashboard keeps: a tinted icon painted again, and a window switch with the dashboard
// shown, where the tracker saves the session that ended, the dashboard redraws its timeline, summary and rules, and
// the window is painted. The switches go between two different applications, so that each one ends a session and
// begins a new one. Once the first switches have filled what is kept for good (icons, caches), a switch should
// keep no more than the new session itself; the counters give the heap held per new session over the last half of
// the run, the growth of resident memory per new session over the same switches (what is held plus what the
// allocator does not give back: what a long run shows), and the heap held after the warm-up. The second argument is
// the number of groups under the mixed rules (bench/MixedRules.h) that the switches are judged against; the third,
// when 1, stores a session that runs over the day's start before the tracker starts, as a day whose first session
// began before the day did has (the day's views take it cut at the day's start).

#include "DoublePlatform.h"
#include "HeapCounter.h"
#include "MixedRules.h"
#include "QtBenchmarkMain.h"
#include "account/AuthSessionManager.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/linux/HeapSettings.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/widgets/TintedIcon.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace vesper;

namespace {

const Calendar kUtc{QTimeZone::utc()};

/// The process's resident memory: what the heap holds and what the allocator has not given back.
std::size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toULongLong() * std::size_t(sysconf(_SC_PAGESIZE)) : 0;
}

/// A working day's morning, so that the switches stay in one usage day.
const Date kMorning = Date(1'750'000'000 - 1'750'000'000 % 86400) + 8 * 3600;

void BM_WindowSwitchRetainedHeap(benchmark::State& state)
{
    const int switches = static_cast<int>(state.range(0));
    const int ruleGroups = static_cast<int>(state.range(1));
    const bool overDayStart = state.range(2) != 0;
    // As the application's main sets it.
    platform::configureHeapForLongRuns();
    QTemporaryDir directory;
    AdultSiteBlocklist adultSites{std::nullopt};
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    QImage frame(1200, 800, QImage::Format_ARGB32_Premultiplied);
    double perSession = 0;
    double residentPerSession = 0;
    double afterWarmUp = 0;
    double sessionsPerSwitch = 0;

    for (auto _ : state) {
        state.PauseTiming();
        const auto clock = std::make_shared<platform::doubles::ManualClock>(kMorning);
        const auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
        AppUsageTracker::Configuration configuration;
        configuration.database =
            std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), *clock);
        if (overDayStart) {
            // From the evening before to after the day's start (4 o'clock).
            configuration.database->insertSession(AppUsageSession{QUuid::createUuid(), QStringLiteral("Editor"),
                                                                  QStringLiteral("org.example.editor"), std::nullopt,
                                                                  kMorning - 12 * 3600, kMorning - 3 * 3600});
        }
        configuration.calendar = kUtc;
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock, workspace);
        configuration.adultSiteBlocklist = &adultSites;
        auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        seedMixedRules(*tracker, ruleGroups);
        account::AuthSessionManager authSession(account::AuthConfig(), secrets, *clock, browser);
        auto view = std::make_unique<ui::ContentView>(*tracker, authSession, nullptr);
        view->resize(1200, 800);
        view->show();
        const platform::RunningApplication apps[] = {
            {.processIdentifier = 101,
             .bundleIdentifier = QStringLiteral("org.example.editor"),
             .localizedName = QStringLiteral("Editor")},
            {.processIdentifier = 102,
             .bundleIdentifier = QStringLiteral("org.example.terminal"),
             .localizedName = QStringLiteral("Terminal")},
        };
        const auto doSwitch = [&](int index) {
            clock->advance(1);
            workspace->activate(apps[index % 2]);
            QCoreApplication::processEvents();
            view->refreshNow();
            view->render(&frame);
        };
        state.ResumeTiming();

        // The first half fills what is kept for good; the second shows what each switch adds.
        for (int index = 0; index < switches / 2; ++index)
            doSwitch(index);
        const std::size_t warm = heapInUse();
        const std::size_t warmResident = residentBytes();
        const qsizetype warmSessions = tracker->storedSessions().size();
        for (int index = switches / 2; index < switches; ++index)
            doSwitch(index);
        const std::size_t end = heapInUse();
        const double newSessions = double(tracker->storedSessions().size() - warmSessions);
        perSession = (double(end) - double(warm)) / newSessions;
        residentPerSession = (double(residentBytes()) - double(warmResident)) / newSessions;
        afterWarmUp = double(warm);
        sessionsPerSwitch = newSessions / double(switches - switches / 2);

        state.PauseTiming();
        view.reset();
        tracker.reset();
        QFile::remove(directory.filePath(QStringLiteral("usage.sqlite")));
        state.ResumeTiming();
    }
    state.counters["retained_bytes_per_new_session"] = perSession;
    state.counters["resident_bytes_per_new_session"] = residentPerSession;
    state.counters["new_sessions_per_switch"] = sessionsPerSwitch;
    state.counters["heap_after_warm_up_MB"] = afterWarmUp / (1024 * 1024);
}
BENCHMARK(BM_WindowSwitchRetainedHeap)
    ->Args({600, 0, 0})
    ->Args({2000, 0, 0})
    ->Args({2000, 200, 0})
    ->Args({2000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// The icons of buttons and headers are drawn at every paint of theirs: what a paint of one keeps.
void BM_TintedIconRepaint(benchmark::State& state)
{
    const QColor colour(40, 120, 200);
    benchmark::DoNotOptimize(ui::tintedIcon(QStringLiteral("plus"), colour, 16).cacheKey());
    const std::size_t before = heapInUse();
    std::int64_t paints = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ui::tintedIcon(QStringLiteral("plus"), colour, 16).cacheKey());
        ++paints;
    }
    state.counters["retained_bytes_per_paint"] = (double(heapInUse()) - double(before)) / double(paints);
}
BENCHMARK(BM_TintedIconRepaint)->Iterations(2000);

} // namespace

VESPER_QT_BENCHMARK_MAIN();
