// The rules panel redrawing after a tracker change, with 200 app groups and 400 block rules on it; and the heap a
// panel over 200 groups under the rules people use holds once shown in a pane of the dashboard's size.

#include "DoublePlatform.h"
#include "HeapCounter.h"
#include "MixedRules.h"
#include "QtBenchmarkMain.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/ManualClock.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/rules/RulesPanel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>

#include <algorithm>
#include <tuple>

#include <benchmark/benchmark.h>

using namespace vesper;

namespace {

constexpr int kGroups = 200;
constexpr int kOneTimeBlocks = 100;
constexpr int kRecurringRules = 300;

/// A tracker over the platform's doubles that neither tracks nor touches the system: only its rules serve here.
std::unique_ptr<AppUsageTracker> quietTracker(const std::shared_ptr<platform::doubles::ManualClock>& clock,
                                              AdultSiteBlocklist& adultSites)
{
    AppUsageTracker::Configuration configuration;
    configuration.calendar = Calendar(QTimeZone::utc());
    configuration.shouldApplySystemWebsiteBlocking = false;
    configuration.shouldManageSystemLoginItem = false;
    configuration.startTracking = false;
    configuration.shouldLoadPersistedBlockingState = false;
    configuration.platform = doublePlatform(clock);
    configuration.adultSiteBlocklist = &adultSites;
    return std::make_unique<AppUsageTracker>(std::move(configuration));
}

struct Setup
{
    Setup()
    {
        clock = std::make_shared<platform::doubles::ManualClock>(Date(1.8e9));
        tracker = quietTracker(clock, adultSites);

        for (int index = 0; index < kGroups; ++index) {
            const QString name = QStringLiteral("Group %1").arg(index);
            QList<GroupAppTarget> apps;
            for (int app = 0; app < index % 4 + 1; ++app)
                apps.append({name + QString::number(app), QStringLiteral("org.group%1.app%2").arg(index).arg(app)});
            tracker->rules().createAppGroup(name, apps, {QStringLiteral("site%1.example").arg(index)},
                                            {QStringLiteral("word%1").arg(index)}, false);
            clock->advance(1);
        }
        const QList<AppGroup> groups = tracker->appGroups();
        for (int index = 0; index < kOneTimeBlocks; ++index)
            tracker->rules().startSessionBlock(groups[index % groups.size()].id, 3600 + index * 60, index % 3 == 0, 10,
                                               2);
        for (int index = 0; index < kRecurringRules; ++index) {
            const QUuid group = groups[index % groups.size()].id;
            const RecurringBlock::Condition condition =
                index % 3 == 0   ? RecurringBlock::Condition::usageLimit(30 + index % 60)
                : index % 3 == 1 ? RecurringBlock::Condition::scheduled({(index * 7) % 1440, (index * 13) % 1440})
                                 : RecurringBlock::Condition::always();
            tracker->rules().createRecurringBlock(group, condition, index % 4 == 0, 5, index % 3);
        }
        panel = std::make_unique<ui::AppBlockingView>(*tracker, ui::AppBlockingView::Options{.loadsFavicons = false});
        panel->resize(420, 900);
        panel->show();
        QCoreApplication::processEvents();
        panel->refreshNow();
    }

    AdultSiteBlocklist adultSites{std::nullopt};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<ui::AppBlockingView> panel;
};

void BM_RulesPanelRefreshAfterTrackerChange(benchmark::State& state)
{
    Setup setup;
    if (setup.tracker->appGroups().size() != kGroups ||
        setup.tracker->sessionBlocks().size() + setup.tracker->recurringBlocks().size() !=
            kOneTimeBlocks + kRecurringRules) {
        state.SkipWithError("the tracker refused some of the groups or rules");
        return;
    }
    for (auto _ : state) {
        setup.clock->advance(15);
        // A change of the blocks redraws every card; a refresh time alone may leave the cards as they were.
        emit setup.tracker->publishedFieldChanged(AppUsageTracker::Field::SessionBlocks);
        setup.panel->refreshNow();
    }
    state.counters["cards"] = static_cast<double>(setup.panel->groupRows().size() + setup.panel->ruleCards().size());
}
BENCHMARK(BM_RulesPanelRefreshAfterTrackerChange)->Unit(benchmark::kMillisecond);

// An application switch publishes a new refresh time at which no card's text or state differs.
void BM_RulesPanelSwitchWithNothingChanged(benchmark::State& state)
{
    Setup setup;
    const int before = setup.panel->refreshCount();
    for (auto _ : state) {
        emit setup.tracker->publishedFieldChanged(AppUsageTracker::Field::LastRefresh);
        setup.panel->refreshNow();
    }
    state.counters["redraws"] = static_cast<double>(setup.panel->refreshCount() - before);
}
BENCHMARK(BM_RulesPanelSwitchWithNothingChanged)->Unit(benchmark::kMillisecond);

// The panel first shown over the same rules, in a pane of the dashboard's size: the redraw before the first paint,
// and the longest of the turns of the event loop that make the rest of the cards (the event-loop stall they cause).
void BM_RulesPanelFirstRedraw(benchmark::State& state)
{
    Setup setup;
    double longestTurn = 0;
    int redraws = 0;
    const auto settle = [&](ui::AppBlockingView& panel) {
        QElapsedTimer turn;
        const auto signature = [&] {
            return std::tuple(panel.refreshCount(), panel.ruleCards().size(), panel.groupRows().size());
        };
        // Until nothing more is drawn or made for three turns.
        int quietTurns = 0;
        for (int guard = 0; guard < 2000 && quietTurns < 3; ++guard) {
            const auto before = signature();
            turn.start();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, static_cast<double>(turn.nsecsElapsed()) / 1e6);
            quietTurns = signature() == before ? quietTurns + 1 : 0;
        }
        redraws = panel.refreshCount();
    };
    const auto show = [&] {
        auto pane = std::make_unique<QScrollArea>();
        pane->resize(420, 360);
        pane->show();
        ui::AppBlockingView* panel =
            ui::installRulesPanel(pane.get(), *setup.tracker, ui::AppBlockingView::Options{.loadsFavicons = false});
        return std::pair(std::move(pane), panel);
    };
    // Fonts and icons are loaded once per process, before the window's first paint: a first panel takes that.
    {
        auto [pane, panel] = show();
        settle(*panel);
    }
    QCoreApplication::processEvents();
    longestTurn = 0;
    for (auto _ : state) {
        auto [pane, panel] = show();
        state.PauseTiming();
        settle(*panel);
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_turn_after_ms"] = longestTurn;
    state.counters["redraws"] = redraws;
}
BENCHMARK(BM_RulesPanelFirstRedraw)->Unit(benchmark::kMillisecond)->Iterations(5);

/// Turns of the event loop until the panel has drawn all it will: no redraw and no card made for three turns.
void settlePanel(ui::AppBlockingView& panel)
{
    const auto signature = [&] {
        return std::tuple(panel.refreshCount(), panel.ruleCards().size(), panel.groupRows().size());
    };
    int quietTurns = 0;
    for (int guard = 0; guard < 2000 && quietTurns < 3; ++guard) {
        const auto before = signature();
        QCoreApplication::processEvents();
        quietTurns = signature() == before ? quietTurns + 1 : 0;
    }
}

// The heap a shown panel over 200 groups under mixed rules holds once it has settled, above what the same pane
// holds empty, and the time from its making to that point.
void BM_RulesPanelHeldHeap(benchmark::State& state)
{
    constexpr int kMixedGroups = 200;
    const auto clock = std::make_shared<platform::doubles::ManualClock>(Date(1.8e9));
    AdultSiteBlocklist adultSites{std::nullopt};
    const std::unique_ptr<AppUsageTracker> owned = quietTracker(clock, adultSites);
    AppUsageTracker& tracker = *owned;
    seedMixedRules(tracker, kMixedGroups);
    // The rules pane of the dashboard at 1100 x 720 with the sidebar open.
    const auto show = [&] {
        auto pane = std::make_unique<QScrollArea>();
        pane->resize(400, 640);
        pane->show();
        ui::AppBlockingView* panel =
            ui::installRulesPanel(pane.get(), tracker, ui::AppBlockingView::Options{.loadsFavicons = false});
        return std::pair(std::move(pane), panel);
    };
    // Fonts, icons and styles are loaded once per process: a first panel takes them.
    {
        auto [pane, panel] = show();
        settlePanel(*panel);
    }
    QCoreApplication::processEvents();
    double held = 0;
    double settledMs = 0;
    double cards = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        QElapsedTimer shown;
        shown.start();
        auto [pane, panel] = show();
        settlePanel(*panel);
        settledMs = static_cast<double>(shown.nsecsElapsed()) / 1e6;
        held = double(heapInUse()) - double(before);
        cards = double(panel->ruleCards().size() + panel->groupRows().size());
        state.PauseTiming();
        pane.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["held_MB"] = held / (1024 * 1024);
    state.counters["settled_ms"] = settledMs;
    state.counters["cards"] = cards;
    state.counters["rules"] = double(tracker.sessionBlocks().size() + tracker.recurringBlocks().size());
}
BENCHMARK(BM_RulesPanelHeldHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
