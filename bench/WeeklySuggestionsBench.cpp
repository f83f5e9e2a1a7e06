// The group sheet's suggestions over a heavy week: added up by the store in one query, against reading every
// session of the week and adding them up here. The sheet loads them on the main thread each time it opens; the
// query takes about as long as the read, but holds a few hundred totals instead of the week's sessions.

#include "HeapCounter.h"
#include "SessionRows.h"

#include "blocking/rules/RuleRecords.h"
#include "platform/Clock.h"
#include "tracking/UsageDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace vesper;

namespace {

constexpr double kWeekEnd = 1'700'000'000;
constexpr double kLength = 40;

/// A week of sessions, evenly spread, over 40 applications and 200 sites; built once per size.
struct Week
{
    QTemporaryDir dir;
    platform::SystemClock clock;
    std::unique_ptr<UsageDatabase> database;

    DateInterval period() const { return {Date(kWeekEnd - kWeeklySuggestionPeriod), Date(kWeekEnd)}; }
};

Week& week(qint64 sessions)
{
    static std::map<qint64, std::unique_ptr<Week>> built;
    std::unique_ptr<Week>& entry = built[sessions];
    if (entry)
        return *entry;
    entry = std::make_unique<Week>();
    const QString path = entry->dir.filePath(QStringLiteral("usage.sqlite"));
    entry->database = std::make_unique<UsageDatabase>(path, entry->clock);
    const double spacing = kWeeklySuggestionPeriod / double(sessions);
    insertSessionRows(path, sessions, [&](qint64 i) {
        const double start = kWeekEnd - kWeeklySuggestionPeriod + double(i) * spacing;
        return SessionRow{QStringLiteral("App %1").arg(i % 40), QStringLiteral("org.example.app%1").arg(i % 40),
                          i % 2 == 0 ? std::optional(QStringLiteral("https://site%1.example").arg(i % 200))
                                     : std::nullopt,
                          start, start + kLength};
    });
    return *entry;
}

/// Measures the body, and the most heap it held beyond what was held before it.
template <typename Body> void measure(benchmark::State& state, Body body)
{
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        resetHeapPeak();
        benchmark::DoNotOptimize(body().size());
        peak = std::max(peak, heapPeak() - before);
    }
    state.counters["peak_MB"] = double(peak) / (1024 * 1024);
}

void aggregatedByTheStore(benchmark::State& state)
{
    Week& built = week(state.range(0));
    measure(state, [&] {
        return weeklyBlockSuggestions(built.database->fetchTargetUsageTotals(built.period()), 10, 900, std::nullopt);
    });
}

void readSessionBySession(benchmark::State& state)
{
    Week& built = week(state.range(0));
    measure(state, [&] {
        return weeklyBlockSuggestions(built.database->fetchSessions(built.period()), built.period(), 10, 900,
                                      std::nullopt);
    });
}

} // namespace

BENCHMARK(aggregatedByTheStore)->Arg(7'000)->Arg(70'000)->Unit(benchmark::kMillisecond);
BENCHMARK(readSessionBySession)->Arg(7'000)->Arg(70'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
