// A window switch with the signed-in window's dashboard on screen: the tracker saves the session that ended and
// the window follows, painted, with 100 and 3,000 sessions already recorded today, and the switch that comes with
// the once-a-minute refresh of the day's timelines and summary, without rules and with 200 groups under the mixed
// rules of MixedRules.h (daily limits among them), the rules panel in its pane as the application has it. The cost
// must not grow with the day's sessions or the rules. The CPU column is the window's thread alone.

#include "DoublePlatform.h"
#include "MixedRules.h"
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
#include "ui/main/DashboardPanes.h"
#include "ui/rules/RulesPanel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vesper;

namespace {

const Calendar kUtc{QTimeZone::utc()};
const Date kDayStart(1'750'000'000 - 1'750'000'000 % 86400);

/// Today's sessions before now, 10 s apart: an editor, mail, and a browser on four sites in turn, so that today's
/// use holds pages as a working day's does.
void fillToday(const QString& path, Date now, int sessions)
{
    platform::doubles::ManualClock clock(now);
    UsageDatabase database(path, clock);
    database.execute("BEGIN IMMEDIATE TRANSACTION;");
    Date cursor = now - sessions * 10.0;
    const QStringList pages = {QStringLiteral("https://github.com"), QStringLiteral("https://doc.qt.io"),
                               QStringLiteral("https://www.youtube.com"),
                               QStringLiteral("https://news.ycombinator.com")};
    for (int index = 0; index < sessions; ++index) {
        if (index % 3 == 2) {
            const QString browser = QStringLiteral("org.mozilla.firefox");
            database.insertSession({QUuid(), browser, browser, pages.at(index / 3 % pages.size()), cursor, cursor + 9});
        } else {
            const QString bundle = index % 3 == 0 ? QStringLiteral("org.editor") : QStringLiteral("org.mail");
            database.insertSession({QUuid(), bundle, bundle, std::nullopt, cursor, cursor + 9});
        }
        cursor = cursor + 10;
    }
    database.execute("COMMIT;");
}

struct Dashboard
{
    Dashboard(int sessions, int ruleGroups)
    {
        const Date now = kDayStart + 20 * 3600;
        const QString path = directory.filePath(QStringLiteral("usage.sqlite"));
        fillToday(path, now, sessions);
        clock = std::make_shared<platform::doubles::ManualClock>(now);
        workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
        workspace->activate(editor);
        AppUsageTracker::Configuration configuration;
        configuration.database = std::make_unique<UsageDatabase>(path, *clock);
        configuration.calendar = kUtc;
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock, workspace);
        configuration.adultSiteBlocklist = &adultSites;
        // As the application: the day is condensed on a worker, and the window's thread pays for what it shows.
        configuration.condenseTimelineInBackground = true;
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        seedMixedRules(*tracker, ruleGroups);
        authSession = std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, *clock, browser);
        view = std::make_unique<ui::ContentView>(*tracker, *authSession, nullptr);
        ui::installRulesPanel(view->dashboard()->rightColumn()->blockRulesScrollArea(), *tracker,
                              {.loadsFavicons = false});
        view->resize(1440, 900);
        view->show();
        settle();
    }

    /// Everything the switch asked for: the coalesced refresh and the paint, and what the worker gives back.
    void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        if (!tracker || !tracker->timeline().isCondensing())
            return;
        while (tracker->timeline().isCondensing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    platform::RunningApplication editor{.processIdentifier = 101,
                                        .bundleIdentifier = QStringLiteral("org.editor"),
                                        .localizedName = QStringLiteral("Editor")};
    platform::RunningApplication mail{.processIdentifier = 102,
                                      .bundleIdentifier = QStringLiteral("org.mail"),
                                      .localizedName = QStringLiteral("Mail")};
    QTemporaryDir directory;
    AdultSiteBlocklist adultSites{std::nullopt};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<account::AuthSessionManager> authSession;
    std::unique_ptr<ui::ContentView> view;
};

/// Switches between the two applications, `secondsApart` each, with `state.range(0)` sessions recorded before and
/// `state.range(1)` groups of rules.
void switchBetweenApplications(benchmark::State& state, double secondsApart)
{
    Dashboard dashboard(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool toMail = true;
    for (auto _ : state) {
        dashboard.clock->advance(secondsApart);
        dashboard.workspace->activate(toMail ? dashboard.mail : dashboard.editor);
        toMail = !toMail;
        dashboard.settle();
    }
    state.counters["sessions today"] = static_cast<double>(dashboard.tracker->storedSessions().size());
}

/// A switch to another application: the session that ended is saved, and a new one begins.
void BM_SwitchToAnotherApplication(benchmark::State& state)
{
    switchBetweenApplications(state, 1);
}
BENCHMARK(BM_SwitchToAnotherApplication)
    ->Args({100, 0})
    ->Args({3000, 0})
    ->Args({3000, 200})
    ->Unit(benchmark::kMillisecond);

/// A switch between two windows of the same application: the session goes on, and the refresh time moves.
void BM_SwitchWithinTheApplication(benchmark::State& state)
{
    Dashboard dashboard(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        dashboard.clock->advance(1);
        dashboard.workspace->activate(dashboard.editor);
        dashboard.settle();
    }
}
BENCHMARK(BM_SwitchWithinTheApplication)
    ->Args({100, 0})
    ->Args({3000, 0})
    ->Args({3000, 200})
    ->Unit(benchmark::kMillisecond);

/// The turn of the once-a-minute refresh: a switch a minute after the last refresh rebuilds the day's timelines and
/// usage summary and the window follows. It must cost what changed, not what the day holds.
void BM_MinuteRefresh(benchmark::State& state)
{
    switchBetweenApplications(state, 60);
}
BENCHMARK(BM_MinuteRefresh)
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({3600, 0})
    ->Args({3600, 200})
    ->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
