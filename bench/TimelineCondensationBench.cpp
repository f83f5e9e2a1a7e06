#include "tracking/TimelineCondensation.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace vesper;

namespace {

/// A working day that switches between two main targets every 10 to 60 s, with a third one now and then and the
/// occasional break. The seed is fixed so that every run condenses the same day.
QList<AppUsageSession> switchingDay(int sessionCount)
{
    std::mt19937 random(42);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const struct
    {
        const char* name;
        const char* bundleIdentifier;
        std::optional<QString> url;
    } targets[] = {
        {"Editor", "org.example.editor", std::nullopt},
        {"Firefox", "org.mozilla.firefox", QStringLiteral("https://docs.example.com")},
        {"Terminal", "org.example.terminal", std::nullopt},
    };
    QList<AppUsageSession> sessions;
    sessions.reserve(sessionCount);
    double time = 1'700'000'000;
    int previous = 0;
    for (int index = 0; index < sessionCount; ++index) {
        const int target = uniform(0, 1) < 0.15 ? 2 : 1 - (previous == 2 ? int(uniform(0, 2)) : previous);
        previous = target;
        const double length = uniform(10, 60);
        sessions.append(AppUsageSession{QUuid::createUuid(), QString::fromUtf8(targets[target].name),
                                        QString::fromUtf8(targets[target].bundleIdentifier), targets[target].url,
                                        Date(time), Date(time + length)});
        time += length;
        if (uniform(0, 1) < 0.02)
            time += uniform(300, 1800);
    }
    return sessions;
}

/// Condenses the sessions at each iteration and reports how many blocks they make.
void condenseEachIteration(benchmark::State& state, const QList<AppUsageSession>& sessions)
{
    qsizetype blockCount = 0;
    for (auto _ : state) {
        const QList<TimelineDisplayBlock> blocks = TimelineDisplayBlock::buildBlocks(sessions);
        blockCount = blocks.size();
        benchmark::DoNotOptimize(blocks.constData());
    }
    state.counters["blocks"] = static_cast<double>(blockCount);
}

void condenseDay(benchmark::State& state)
{
    condenseEachIteration(state, switchingDay(static_cast<int>(state.range(0))));
}

/// A stretch of switching between two applications every `state.range(1)` milliseconds, without a gap: the day a
/// switch a second for an hour leaves.
void condenseSwitchingStretch(benchmark::State& state)
{
    const double length = static_cast<double>(state.range(1)) / 1000.0;
    QList<AppUsageSession> sessions;
    for (int index = 0; index < state.range(0); ++index) {
        const QString name = index % 2 == 0 ? QStringLiteral("xmessage") : QStringLiteral("other");
        const Date start(1'700'000'000 + index * length);
        sessions.append(AppUsageSession{QUuid::createUuid(), name, name, std::nullopt, start, start + length});
    }
    condenseEachIteration(state, sessions);
}

} // namespace

BENCHMARK(condenseSwitchingStretch)
    ->Args({1000, 1000})
    ->Args({3600, 1000})
    ->Args({3600, 500})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(condenseDay)->Arg(200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
