// The agent's tools over a long history and a large desktop: usage statistics over today, the past month and a
// custom window of the whole history with 15k, 45k and 500k stored sessions (500 a day), and the installed
// application scan and search over 2,000 desktop entries.

#include "DoublePlatform.h"
#include "QtBenchmarkMain.h"

#include "agent/tools/InstalledApps.h"
#include "agent/tools/ReadingTools.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/linux/DesktopInstalledApplications.h"
#include "platform/testing/ManualClock.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace vesper;

namespace {

// The latest stored session starts one spacing before this instant, and the manual clock is set to
// it, so the statistics windows do not depend on the day the benchmark runs.
constexpr double kNow = 1'718'107'200;
constexpr int kSessionsPerDay = 500;

// A tracker over a database filled in advance. The tracker takes the address of adultSites, so a
// setup has to stay where it was built; usage() keeps each one behind a unique_ptr.
struct UsageSetup
{
    explicit UsageSetup(qint64 sessions)
    {
        const QString path = directory.filePath(QStringLiteral("usage.sqlite"));
        clock = std::make_shared<platform::doubles::ManualClock>(Date(kNow));
        {
            // This writing connection lives only in the inner scope, so it is closed before the
            // tracker gets its own on the same path.
            UsageDatabase database(path, *clock);
            // One transaction around all the inserts spares SQLite a commit for each row, which
            // would dominate the setup at 500,000 sessions.
            database.execute("BEGIN;");
            // The fixed seed gives the same sessions in each run, which keeps timings comparable.
            QRandomGenerator random(18);
            // 86400 / 500 puts a session start every 172.8 seconds, so 15,000 sessions reach back
            // 30 days, 45,000 reach back 90 and 500,000 reach back 1,000.
            const double spacing = 86400.0 / kSessionsPerDay;
            Date cursor(kNow - double(sessions) * spacing);
            for (qint64 i = 0; i < sessions; ++i) {
                // Of the 40 kinds, 0 to 17 are browser sessions (about 45%), of which 0 and 1 go
                // to the adult site and 2 to 17 to sixteen other hosts; 18 to 39 are 22
                // applications without a URL.
                const quint32 kind = random.bounded(40);
                const bool browser = kind < 18;
                const std::optional<QString> url =
                    browser ? std::optional(kind < 2 ? QStringLiteral("https://pornhub.com")
                                                     : QStringLiteral("https://site%1.example").arg(kind))
                            : std::nullopt;
                // A session lasts from 5 to just under 177.8 seconds, so a long one can run up to
                // 5 seconds into the next.
                database.insertSession({QUuid(),
                                        browser ? QStringLiteral("Firefox") : QStringLiteral("App %1").arg(kind),
                                        browser ? QStringLiteral("firefox") : QStringLiteral("org.app%1").arg(kind),
                                        url, cursor, cursor + 5 + random.bounded(spacing)});
                cursor = cursor + spacing;
            }
            database.execute("COMMIT;");
        }
        AppUsageTracker::Configuration configuration;
        configuration.database = std::make_unique<UsageDatabase>(path, *clock);
        configuration.calendar = Calendar(QTimeZone("Europe/Berlin"));
        configuration.platform = doublePlatform(clock);
        configuration.adultSiteBlocklist = &adultSites;
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    // Members are destroyed in reverse order: the tracker goes first, while the blocklist it
    // points to and the directory of its database still exist.
    QTemporaryDir directory;
    AdultSiteBlocklist adultSites{QStringLiteral(VESPER_ADULT_LIST_FILE)};
    std::shared_ptr<platform::doubles::ManualClock> clock;
    std::unique_ptr<AppUsageTracker> tracker;
};

// Builds the setup for a session count at its first use and keeps it, because the library may call
// a benchmark function several times while it settles the iteration count, and all three windows
// share the same data.
UsageSetup& usage(qint64 sessions)
{
    static std::map<qint64, std::unique_ptr<UsageSetup>> built;
    std::unique_ptr<UsageSetup>& entry = built[sessions];
    if (!entry)
        entry = std::make_unique<UsageSetup>(sessions);
    return *entry;
}

// Indexed by the second benchmark argument; the order must match the 0, 1, 2 given at
// registration.
const char* const kWindows[] = {
    R"({"window":"today"})",
    R"({"window":"past_month"})",
    R"({"window":"custom","start":"1990-01-01","end":"2030-01-01"})",
};

void BM_GetUsageStats(benchmark::State& state)
{
    UsageSetup& setup = usage(state.range(0));
    const QString arguments = QString::fromUtf8(kWindows[state.range(1)]);
    // An untimed call first, to check the answer: a failing tool would otherwise be timed as a
    // fast one. After SkipWithError the loop below runs no iterations.
    const QString first = agent::tools::getUsageStats(arguments, *setup.tracker);
    if (!first.startsWith(QStringLiteral(R"({"success":true)")))
        state.SkipWithError(first.toUtf8().constData());
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::tools::getUsageStats(arguments, *setup.tracker));
}
BENCHMARK(BM_GetUsageStats)
    ->ArgNames({"sessions", "window"})
    ->ArgsProduct({{15'000, 45'000, 500'000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

/// 2,000 desktop entries in two applications folders, their programs on a private PATH.
struct DesktopSetup
{
    DesktopSetup()
    {
        const QString user = directory.filePath(QStringLiteral("home/applications"));
        const QString system = directory.filePath(QStringLiteral("share/applications"));
        const QString bin = directory.filePath(QStringLiteral("bin"));
        QDir().mkpath(user);
        QDir().mkpath(system);
        QDir().mkpath(bin);
        for (int i = 0; i < 2000; ++i) {
            const QString program = bin + QStringLiteral("/program%1").arg(i);
            // Every fourth program exists, 500 in all; the other entries name a program such as
            // missing1 that is nowhere on the PATH.
            if (i % 4 == 0) {
                QFile executable(program);
                executable.open(QIODevice::WriteOnly);
                executable.write(QByteArray(100 + i, 'x'));
                executable.close();
                executable.setPermissions(executable.permissions() | QFileDevice::ExeOwner);
            }
            // Every tenth entry, 200 in all, goes to the user's folder and the other 1,800 to the
            // system one.
            QFile entry((i % 10 == 0 ? user : system) + QStringLiteral("/org.example.App%1.desktop").arg(i));
            entry.open(QIODevice::WriteOnly);
            // The first arg() fills every %1 with the number and the second fills %2 with the
            // program; %u has no digit, so it stays in the file as the desktop entry's field code.
            entry.write(
                QStringLiteral("[Desktop Entry]\nType=Application\nName=Example Application %1\nName[de]=Beispiel "
                               "%1\nExec=%2 %u\nIcon=app%1\nCategories=Utility;\n")
                    .arg(i)
                    .arg(i % 4 == 0 ? program : QStringLiteral("missing%1").arg(i))
                    .toUtf8());
        }
        directories = {user, system};
        // This replaces PATH for the whole process, and it stays so for whatever runs after the
        // first call of desktop().
        qputenv("PATH", bin.toLocal8Bit());
    }

    QTemporaryDir directory;
    QStringList directories;
};

DesktopSetup& desktop()
{
    static DesktopSetup setup;
    return setup;
}

void BM_ScanInstalledApps(benchmark::State& state)
{
    // Calling desktop() here writes the files before the loop, so only the scan and the ordering
    // are timed.
    const platform::DesktopInstalledApplications installed(desktop().directories);
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::tools::orderedInstalledApps(installed.scan()));
}
BENCHMARK(BM_ScanInstalledApps)->Unit(benchmark::kMillisecond);

void BM_SearchInstalledApps(benchmark::State& state)
{
    // Scanned once outside the loop, so that the time is that of the search alone.
    const QList<agent::InstalledDesktopApp> apps =
        agent::tools::orderedInstalledApps(platform::DesktopInstalledApplications(desktop().directories).scan());
    // Argument 0 searches for one name; argument 1 sends no query, only a limit of 150.
    const QString arguments =
        state.range(0) == 0 ? QStringLiteral(R"({"query":"application 1999"})") : QStringLiteral(R"({"limit":150})");
    for (auto _ : state)
        benchmark::DoNotOptimize(agent::tools::searchInstalledAppsResult(arguments, apps));
}
BENCHMARK(BM_SearchInstalledApps)->ArgName("empty_query")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
