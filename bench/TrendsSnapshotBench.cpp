// The trends snapshot over a long usage history, by phase: reading the history from the store, preparing it (ignored
// and empty sessions out, adult sites relabelled, neighbours joined, overlaps resolved) and analysing it, and the
// builds the tracker runs: from scratch, and again on a label or range change. Peak is the most heap held at once
// during one run beyond what was held before it (every malloc of the program is counted). The tracker's own builds,
// in the background, are measured by what they keep: the heap held once its first snapshot is published, and
// what a later build adds to it.

#include "DoublePlatform.h"
#include "HeapCounter.h"
#include "QtBenchmarkMain.h"
#include "SessionRows.h"

#include "platform/Clock.h"
#include "platform/testing/ManualClock.h"
#include "tracking/UsageDatabase.h"
#include "trends/TrendsSnapshot.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace vesper;

namespace {

constexpr double kYear = 365 * 86400.0;
/// Now, at the end of the history: Tuesday 11 June 2024, 12:00 UTC.
constexpr double kNow = 1'718'107'200;

/// A heavy user's history of the given size, always spanning one year: a few dozen applications and sites, sessions
/// of seconds to half an hour, some of them joined to their neighbour.
struct History
{
    QTemporaryDir dir;
    platform::SystemClock clock;
    std::unique_ptr<UsageDatabase> database;

    QString path() const { return dir.filePath(QStringLiteral("usage.sqlite")); }
};

History& history(qint64 rows)
{
    static std::map<qint64, std::unique_ptr<History>> built;
    std::unique_ptr<History>& entry = built[rows];
    if (entry)
        return *entry;
    entry = std::make_unique<History>();
    entry->database = std::make_unique<UsageDatabase>(entry->path(), entry->clock);
    QRandomGenerator random(20);
    const double spacing = kYear / double(rows);
    double start = kNow - kYear;
    insertSessionRows(entry->path(), rows, [&](qint64) {
        const quint32 kind = random.bounded(40);
        SessionRow row;
        if (kind < 18) {
            row.appName = QStringLiteral("Firefox");
            row.bundleIdentifier = QStringLiteral("org.mozilla.firefox");
            row.focusedUrl = kind < 16 ? QStringLiteral("https://site%1.example").arg(kind % 12)
                                       : QStringLiteral("https://a%1.adult.example").arg(kind);
        } else {
            row.appName = QStringLiteral("App %1").arg(kind);
            row.bundleIdentifier = QStringLiteral("org.example.app%1").arg(kind);
        }
        const double length = 5 + random.bounded(spacing * 1.2);
        row.start = start;
        row.end = start + length;
        start += spacing * (0.5 + random.generateDouble());
        return row;
    });
    return *entry;
}

trends::TrendsSnapshotInputs inputs(ProductivityTrendsRange range, QList<AppUsageSession> stored)
{
    return {.now = Date(kNow),
            .range = range,
            .storedSessions = std::move(stored),
            .labels = {{QStringLiteral("web:site1.example"), ProductivityLabel::productive},
                       {QStringLiteral("org.example.app20"), ProductivityLabel::productive},
                       {QStringLiteral("web:site3.example"), ProductivityLabel::distracting},
                       {QStringLiteral("org.example.app30"), ProductivityLabel::distracting}},
            .nsfwUsageLabel = QStringLiteral("nsfw"),
            .isAdultHost = [](const QString& host) { return host.endsWith(QLatin1String(".adult.example")); },
            .dayStartHour = 4,
            .calendar = Calendar(QTimeZone("Europe/Berlin"))};
}

ProductivityTrendsRange rangeOf(const benchmark::State& state)
{
    return state.range(1) == 0 ? ProductivityTrendsRange::sevenDays : ProductivityTrendsRange::allTime;
}

QList<AppUsageSession> load(History& built)
{
    return built.database->fetchSessions({Date(0), Date(kNow)});
}

/// Measures the body, and the most heap it held beyond what was held before it.
template <typename Body> void measure(benchmark::State& state, Body body)
{
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        resetHeapPeak();
        body();
        peak = std::max(peak, heapPeak() - before);
    }
    state.counters["peak_MB"] = double(peak) / (1024 * 1024);
}

void BM_Load(benchmark::State& state)
{
    History& built = history(state.range(0));
    measure(state, [&] { benchmark::DoNotOptimize(load(built).size()); });
}

void BM_Prepare(benchmark::State& state)
{
    const QList<AppUsageSession> stored = load(history(state.range(0)));
    const trends::TrendsSnapshotInputs in = inputs(ProductivityTrendsRange::allTime, stored);
    measure(state, [&] {
        benchmark::DoNotOptimize(trends::preparedTrendHistory(stored, in.nsfwUsageLabel, in.isAdultHost).size());
    });
}

void BM_Analyse(benchmark::State& state)
{
    const QList<AppUsageSession> stored = load(history(state.range(0)));
    const trends::TrendsSnapshotInputs in = inputs(rangeOf(state), stored);
    const QList<AppUsageSession> prepared = trends::preparedTrendHistory(stored, in.nsfwUsageLabel, in.isAdultHost);
    qsizetype days = 0;
    measure(state, [&] { days = trends::makeProductivityTrendsSnapshot(in, prepared).dailyBuckets.size(); });
    state.counters["days"] = double(days);
}

/// A build from scratch: the whole history read and prepared, as at start-up or after history was deleted.
void BM_FreshBuild(benchmark::State& state)
{
    History& built = history(state.range(0));
    measure(state, [&] {
        benchmark::DoNotOptimize(
            trends::makeProductivityTrendsSnapshot(inputs(rangeOf(state), load(built))).totalTrackedDuration);
    });
}

/// What a label or range change costs the tracker after its first build: the rows stored since are read (here a
/// few, each build), the prepared history is reused, and the period is analysed.
void BM_RepeatedBuild(benchmark::State& state)
{
    History& built = history(state.range(0));
    const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
    QList<AppUsageSession> stored = load(built);
    const auto build = [&] {
        trends::TrendsSnapshotInputs in = inputs(rangeOf(state), stored);
        in.storedHistoryLineage = 1;
        in.activeSession =
            AppUsageSession{QUuid::createUuid(), QStringLiteral("Terminal"), QStringLiteral("org.gnome.terminal"),
                            std::nullopt,        Date(kNow - 600),           Date(kNow)};
        qint64 lastRow = 0;
        const qint64 count = built.database->sessionCount();
        benchmark::DoNotOptimize(built.database->fetchSessionsAfterRow(qint64(stored.size()), lastRow).size() + count);
        return builder(in).totalTrackedDuration;
    };
    build();
    measure(state, [&] { benchmark::DoNotOptimize(build()); });
}

/// The tracker over the history, its snapshots built in the background as the application does it: the heap its
/// trends hold once the first snapshot is published, and after ten more builds (a few sessions stored before each).
void BM_BackgroundBuildsHeld(benchmark::State& state)
{
    History& built = history(state.range(0));
    double held = 0;
    double laterBuilds = 0;
    for (auto _ : state) {
        const auto clock = std::make_shared<platform::doubles::ManualClock>(Date(kNow));
        const std::size_t before = heapInUse();
        AppUsageTracker::Configuration configuration;
        configuration.database = std::make_unique<UsageDatabase>(built.path(), *clock);
        configuration.calendar = Calendar(QTimeZone("Europe/Berlin"));
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = false;
        configuration.platform = doublePlatform(clock);
        configuration.backgroundTrendsSnapshotBuilder = trends::trendsSnapshotBuilder();
        auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        const auto published = [&] {
            while (!tracker->productivityTrendsSnapshot() ||
                   tracker->productivityTrendsSnapshot()->generatedAt != tracker->trends().lastRefreshAt())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        };
        published();
        const std::size_t first = heapInUse();
        for (int build = 0; build < 10; ++build) {
            for (int session = 0; session < 3; ++session) {
                const Date start = clock->now() + 5;
                built.database->insertSession({QUuid(), QStringLiteral("Terminal"),
                                               QStringLiteral("org.gnome.terminal"), std::nullopt, start, start + 60});
                clock->set(start + 60);
            }
            tracker->trends().refreshIfDue(clock->now(), true);
            published();
        }
        held = double(first) - double(before);
        laterBuilds = double(heapInUse()) - double(first);
        state.PauseTiming();
        tracker.reset();
        built.database->execute("DELETE FROM usage_sessions WHERE start_time >= ?;", {kNow});
        state.ResumeTiming();
    }
    state.counters["held_MB"] = held / (1024 * 1024);
    state.counters["ten_builds_added_KB"] = laterBuilds / 1024;
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"sessions", "allTime"});
    for (const qint64 rows : {10'000, 100'000, 500'000}) {
        benchmark->Args({rows, 0});
        benchmark->Args({rows, 1});
    }
    benchmark->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Load)->ArgNames({"sessions"})->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prepare)->ArgNames({"sessions"})->Arg(10'000)->Arg(100'000)->Arg(500'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyse)->Apply(sizes);
BENCHMARK(BM_FreshBuild)->Apply(sizes);
BENCHMARK(BM_RepeatedBuild)->Apply(sizes);
BENCHMARK(BM_BackgroundBuildsHeld)->ArgNames({"sessions"})->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

VESPER_QT_BENCHMARK_MAIN();
