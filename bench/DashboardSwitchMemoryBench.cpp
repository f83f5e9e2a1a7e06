// The heap that drawing the dashboard keeps: a tinted icon painted again, and a window switch with the dashboard
// shown, where the tracker saves the session that ended, the dashboard redraws its timeline, summary and rules, and
// the window is painted. Once the first switches have filled what is kept for good (icons, caches), a switch should
// keep no more than the new session itself; the counters give the heap held per switch over the last half of the
// run, and the heap held after the warm-up.

#include "DoublePlatform.h"
#include "HeapCounter.h"
#include "QtBenchmarkMain.h"
#include "account/AuthSessionManager.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWidgets.h"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vesper;

namespace {

const Calendar kUtc{QTimeZone::utc()};
/// A working day's morning, so that the switches stay in one usage day.
const Date kMorning = Date(1'750'000'000 - 1'750'000'000 % 86400) + 8 * 3600;

void BM_WindowSwitchRetainedHeap(benchmark::State& state)
{
    const int switches = static_cast<int>(state.range(0));
    QTemporaryDir directory;
    AdultSiteBlocklist adultSites{std::nullopt};
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    QImage frame(1200, 800, QImage::Format_ARGB32_Premultiplied);
    double perSwitch = 0;
    double afterWarmUp = 0;

    for (auto _ : state) {
        state.PauseTiming();
        const auto clock = std::make_shared<platform::doubles::ManualClock>(kMorning);
        const auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
        AppUsageTracker::Configuration configuration;
        configuration.database =
            std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), *clock);
        configuration.calendar = kUtc;
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock, workspace);
        configuration.adultSiteBlocklist = &adultSites;
        auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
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
        for (int index = switches / 2; index < switches; ++index)
            doSwitch(index);
        const std::size_t end = heapInUse();
        perSwitch = (double(end) - double(warm)) / double(switches - switches / 2);
        afterWarmUp = double(warm);

        state.PauseTiming();
        view.reset();
        tracker.reset();
        QFile::remove(directory.filePath(QStringLiteral("usage.sqlite")));
        state.ResumeTiming();
    }
    state.counters["retained_bytes_per_switch"] = perSwitch;
    state.counters["heap_after_warm_up_MB"] = afterWarmUp / (1024 * 1024);
}
BENCHMARK(BM_WindowSwitchRetainedHeap)->Arg(600)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
