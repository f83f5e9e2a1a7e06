/*
 * Times the export of a generated year of sessions to CSV text and reports how large the result is
 * and how far memory rose. The sessions are built once, before the timed loop, and each iteration
 * exports the same list. Peak resident memory never falls during a process, so the first reading
 * has to follow the building of the input: the growth then shows only what the export needs beyond
 * the peak reached by then.
 */
#include "tracking/HistoryExport.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>

using namespace vesper;

namespace {

/// Peak resident set size of the process so far, in MiB.
double peakResidentMiB()
{
    // Zeroed first, so a failed call would read as 0 MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // Linux reports KiB.
}

struct Target
{
    const char* name;
    const char* bundleIdentifier;
    // Null for an application without a website; the session then gets no URL.
    const char* url;
};

constexpr Target kTargets[] = {
    {"Editor", "org.example.editor", nullptr},
    {"Terminal", "org.example.terminal", nullptr},
    {"Mail", "org.example.mail", nullptr},
    {"Chat", "org.example.chat", nullptr},
    {"Music", "org.example.music", nullptr},
    {"Firefox", "org.mozilla.firefox", "https://docs.example.com"},
    {"Firefox", "org.mozilla.firefox", "https://news.example.org"},
    {"Firefox", "org.mozilla.firefox", "https://video.example.net"},
    {"Firefox", "org.mozilla.firefox", "https://adult.example"},
    {"Chromium", "org.chromium.Chromium", "https://mail.example.com"},
    {"Chromium", "org.chromium.Chromium", "https://code.example.dev"},
    {"Chromium", "org.chromium.Chromium", "http://newtab"},
};

/// A year of history: each day about 400 sessions from 08:00 UTC on, switching between 5 to 10 of the targets,
/// 10-120 s long with gaps of 5-120 s. The seed is fixed so every run exports the same history.
QList<AppUsageSession> yearOfHistory(int days, int sessionsPerDay)
{
    std::mt19937 random(7);
    const auto uniformInt = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    constexpr int kTargetCount = static_cast<int>(std::size(kTargets));
    QList<AppUsageSession> sessions;
    sessions.reserve(qsizetype(days) * sessionsPerDay);
    const double firstDay = 1'704'067'200; // 2024-01-01T00:00:00Z
    for (int day = 0; day < days; ++day) {
        // The day's targets are a run of neighbours in the table that wraps at its end: from first
        // target 9, an offset of 5 gives 14 % 12 = 2.
        const int targetCount = uniformInt(5, 10);
        const int firstTarget = uniformInt(0, kTargetCount - 1);
        // A session and its gap average 127.5 s, so 400 of them take about 14 hours and end near
        // 22:10 UTC, which is past midnight in Berlin in summer.
        double time = firstDay + day * 86'400.0 + 8 * 3600;
        int previous = -1;
        for (int index = 0; index < sessionsPerDay; ++index) {
            int target = (firstTarget + uniformInt(0, targetCount - 1)) % kTargetCount;
            // Moves on to the next entry so that no target follows itself within a day. Different
            // entries can still share an application, as the Firefox ones do.
            if (target == previous)
                target = (target + 1) % kTargetCount;
            previous = target;
            const double length = uniform(10, 120);
            const Target& chosen = kTargets[target];
            sessions.append(AppUsageSession{
                QUuid::createUuid(), QString::fromLatin1(chosen.name), QString::fromLatin1(chosen.bundleIdentifier),
                chosen.url ? std::optional<QString>(QString::fromLatin1(chosen.url)) : std::nullopt, Date(time),
                Date(time + length)});
            time += length + uniform(5, 120);
        }
    }
    return sessions;
}

void exportYear(benchmark::State& state)
{
    const QList<AppUsageSession> sessions = yearOfHistory(365, static_cast<int>(state.range(0)));
    // A zone with daylight saving time, so the year includes days of 23 and 25 hours.
    const Calendar calendar(QTimeZone("Europe/Berlin"));
    // Matches one host of the table, so some sessions take the adult path.
    const HostPredicate isAdultHost = [](const QString& host) { return host == QStringLiteral("adult.example"); };
    const double residentBefore = peakResidentMiB();

    HistoryExport result;
    for (auto _ : state) {
        // The previous result is still held while the next is built, so from the second iteration
        // on the peak can include both.
        result = timelineHistoryCSV(sessions, 4, calendar, QStringLiteral("Private"), isAdultHost);
        benchmark::DoNotOptimize(result.text.constData());
    }

    // Read before the toUtf8() below, whose copy of the text could otherwise raise the peak.
    const double residentAfter = peakResidentMiB();
    state.counters["sessions"] = static_cast<double>(sessions.size());
    state.counters["days"] = static_cast<double>(result.dayCount);
    state.counters["blocks"] = static_cast<double>(result.blockCount);
    state.counters["textKiB"] = static_cast<double>(result.text.toUtf8().size()) / 1024.0;
    state.counters["peakRSS_MiB"] = residentAfter;
    state.counters["peakRSSGrowth_MiB"] = residentAfter - residentBefore;
}

} // namespace

// 400 sessions a day for 365 days make 146'000 sessions.
BENCHMARK(exportYear)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
