// Opening a long usage history, and reading one day out of it. Neither may cost what the whole history holds: the
// day query costs about the day's rows.

#include "SessionRows.h"
#include "platform/Clock.h"
#include "tracking/UsageDatabase.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>

using namespace vesper;

namespace {

constexpr double kDay = 86'400;
// A heavy user: one session every 86.4 s around the clock, 50 s long, so every day holds 1000 rows.
constexpr double kSpacing = 86.4;
constexpr double kLength = 50;
constexpr double kHistoryStart = 1'600'000'000 - 1'600'000'000 % 86'400;

/// One usage file per history size, built once in one transaction and kept for every run of that size.
struct History
{
    QTemporaryDir dir;
    platform::SystemClock clock;
    std::unique_ptr<UsageDatabase> database;
    qint64 rows = 0;

    QString path() const { return dir.filePath(QStringLiteral("usage.sqlite")); }
    double days() const { return double(rows) * kSpacing / kDay; }
    DateInterval day(qint64 index) const
    {
        return {Date(kHistoryStart + double(index) * kDay), Date(kHistoryStart + double(index + 1) * kDay)};
    }
};

History& history(qint64 rows)
{
    static std::map<qint64, std::unique_ptr<History>> built;
    std::unique_ptr<History>& entry = built[rows];
    if (entry)
        return *entry;

    entry = std::make_unique<History>();
    entry->rows = rows;
    // The store sets up its schema; a second connection fills it with one prepared insert.
    entry->database = std::make_unique<UsageDatabase>(entry->path(), entry->clock);
    const QString names[] = {QStringLiteral("Safari"), QStringLiteral("Terminal"), QStringLiteral("Mail")};
    const QString bundles[] = {QStringLiteral("com.apple.Safari"), QStringLiteral("org.gnome.Terminal"),
                               QStringLiteral("com.apple.mail")};
    insertSessionRows(entry->path(), rows, [&](qint64 i) {
        const double start = kHistoryStart + double(i) * kSpacing;
        return SessionRow{names[i % 3], bundles[i % 3],
                          i % 3 == 0 ? std::optional(QStringLiteral("https://site%1.example").arg(i % 50))
                                     : std::nullopt,
                          start, start + kLength};
    });
    return *entry;
}

void fetchDay(benchmark::State& state, qint64 dayIndex)
{
    History& built = history(state.range(0));
    const DateInterval day = built.day(dayIndex);
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<AppUsageSession> sessions = built.database->fetchSessions(day);
        count = sessions.size();
        benchmark::DoNotOptimize(sessions.constData());
    }
    state.counters["sessions"] = double(count);
}

/// The last day of the history, read again.
void BM_FetchToday(benchmark::State& state)
{
    fetchDay(state, qint64(history(state.range(0)).days()) - 1);
}

/// A day in the middle of the history read again, as when the user browses back and forth: the store keeps it.
void BM_FetchMiddleDay(benchmark::State& state)
{
    fetchDay(state, qint64(history(state.range(0)).days() / 2));
}

/// A day in the middle of the history read for the first time: a different day each time, more than the store keeps.
void BM_FetchMiddleDayFirstRead(benchmark::State& state)
{
    History& built = history(state.range(0));
    const qint64 middle = qint64(built.days() / 2);
    qint64 offset = 0;
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<AppUsageSession> sessions = built.database->fetchSessions(built.day(middle + offset));
        offset = (offset + 1) % 30;
        count = sessions.size();
        benchmark::DoNotOptimize(sessions.constData());
    }
    state.counters["sessions"] = double(count);
}

/// Days read for the first time one after another, in a store just opened that has read today as a start does: what
/// browsing back through the history costs a day while the page cache may still be filling. Time per day, and the
/// pages of memory the reads touched first, a day (each a fault, on a virtual machine tens of microseconds: a count
/// that the machine's load leaves as it is). The heap's free pages go back to the system before each open, as the
/// application's own trimming gives them back between events, so that the reads find no memory touched before.
void BM_FetchDaysFirstReadAfterOpen(benchmark::State& state)
{
    constexpr int kDays = 20;
    History& built = history(state.range(0));
    const qint64 middle = qint64(built.days() / 2);
    const auto minorFaults = [] {
        rusage usage = {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    long faults = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        UsageDatabase database(built.path(), built.clock);
        benchmark::DoNotOptimize(database.fetchSessions(built.day(qint64(built.days()) - 1)).constData());
        const long faultsBefore = minorFaults();
        QElapsedTimer timer;
        timer.start();
        for (qint64 offset = 0; offset < kDays; ++offset)
            benchmark::DoNotOptimize(database.fetchSessions(built.day(middle + offset)).constData());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9 / kDays);
        faults += minorFaults() - faultsBefore;
    }
    state.counters["first_touched_pages_a_day"] =
        benchmark::Counter(double(faults) / kDays, benchmark::Counter::kAvgIterations);
}

/// For comparison: the overlap test alone, which the start-time index serves by walking every row that starts
/// before the day's end. Rows are stepped and read but no sessions are built.
void BM_OverlapTestAloneToday(benchmark::State& state)
{
    History& built = history(state.range(0));
    const DateInterval day = built.day(qint64(built.days()) - 1);
    const sqlite::Connection connection(built.path());
    qint64 count = 0;
    for (auto _ : state) {
        sqlite::Statement query(connection, "SELECT app_name, bundle_identifier, focused_url, start_time, end_time\n"
                                            "FROM usage_sessions\n"
                                            "WHERE end_time > ? AND start_time < ?\n"
                                            "ORDER BY start_time ASC;");
        query.bindDouble(1, day.start.secondsSince1970());
        query.bindDouble(2, day.end.secondsSince1970());
        count = 0;
        while (query.step()) {
            benchmark::DoNotOptimize(query.columnDouble(3));
            ++count;
        }
    }
    state.counters["sessions"] = double(count);
}

/// Opening the store at a start: its schema and the host-only check, which must not read the whole history.
void BM_OpenLongHistory(benchmark::State& state)
{
    History& built = history(state.range(0));
    for (auto _ : state) {
        const UsageDatabase opened(built.path(), built.clock);
        benchmark::DoNotOptimize(&opened);
    }
}

} // namespace

BENCHMARK(BM_OpenLongHistory)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchToday)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchMiddleDay)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchMiddleDayFirstRead)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchDaysFirstReadAfterOpen)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverlapTestAloneToday)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
