// The day timeline painted and hovered with a busy day in Granular mode at its largest zoom, and the time from
// opening the usage database to the signed-in window's first paint with a growing history.

#include "DoublePlatform.h"
#include "QtBenchmarkMain.h"
#include "account/AuthSessionManager.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/main/DayTimelineView.h"
#include "ui/main/TimelineWebsiteIconStore.h"

#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace vesper;
using vesper::ui::DayTimelineCanvas;
using vesper::ui::DayTimelineView;

namespace {

// In UTC a day is exactly 86400 s, with no clock changes. Taking off the remainder of the division
// by 86400 rounds the time down to midnight: 1'750'000'000 less 54'400 gives 1'749'945'600.
const Calendar kUtc{QTimeZone::utc()};
const Date kDayStart(1'750'000'000 - 1'750'000'000 % 86400);

// Both generators draw an index from 0 to 7, so the array needs exactly eight entries or the two
// distributions must change with it. fillHistory turns entries that start with "web:" into website
// sessions.
const char* const kTargets[] = {"org.editor",           "org.mail",  "org.chat", "org.terminal", "web:docs.example.com",
                                "web:news.example.org", "org.music", "org.notes"};

/// A working day of 8:00 to 24:00 cut into this many sessions: most of them a minute or less (lines), some long
/// enough to be cards with their icons and time ranges.
QList<TimelineDisplayBlock> busyDay(int count)
{
    // A fixed seed gives the same sequence of lengths and targets in each run, so that timings can
    // be compared; only the block identifiers differ.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> target(0, 7);
    std::exponential_distribution<double> length(1.0);
    QList<double> lengths;
    double sum = 0;
    for (int index = 0; index < count; ++index) {
        // The lengths are relative shares that average about 1.2, and the 0.2 keeps a share from
        // coming near zero. With 1000 blocks the mean is 57.6 s and the shortest possible about 10
        // s; with 5000 it is 11.5 s and about 2 s.
        lengths.append(0.2 + length(random));
        sum += lengths.last();
    }
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(count);
    Date cursor = kDayStart + 8 * 3600;
    // Scaling by the sum makes the blocks fill the 16 hours from 8:00 whatever their count, so a
    // higher count means shorter blocks and not a longer day.
    const double scale = 16 * 3600 / sum;
    for (const double share : lengths) {
        const QString identifier = QString::fromLatin1(kTargets[target(random)]);
        // section(u'.', -2) keeps the last two parts between dots: "web:docs.example.com" becomes
        // "example.com", while "org.editor" stays whole.
        TimelineDisplayBlock block{
            QUuid::createUuid(), identifier.section(u'.', -2), identifier, cursor, cursor + share * scale, {}};
        // The single contribution covers the block's whole length.
        block.contributionsByBundle.insert({block.primaryAppName, identifier, share * scale});
        blocks.append(block);
        // The next block starts where this one ends, so there are neither gaps nor overlaps.
        cursor = cursor + share * scale;
    }
    return blocks;
}

// A shown timeline view, scrolled to the middle and settled before any timing starts, with an
// image of the view's size to paint into. The benchmarks build it ahead of their loops, so its
// cost stays out of the figures.
struct TimelineSetup
{
    explicit TimelineSetup(int count)
        : view(kUtc, [] { return kDayStart + 5 * 86400.0; }), image(524 - 36, 400, QImage::Format_ARGB32_Premultiplied)
    {
        // No favicon is fetched: every request goes to a closed loopback port in place of its host.
        view.websiteIconStore().setEndpoint({QStringLiteral("http"), 9, QStringLiteral("127.0.0.1")});
        // The timeline's share of a dashboard pane in a 1200 × 800 window.
        view.resize(524 - 36, 400);
        view.setContent(busyDay(count), {kDayStart, kDayStart + 86400}, 3.0,
                        DayTimelineView::HoverDetailMode::primaryMostUsed);
        view.show();
        // The scroll range depends on the height of the content, so it is read only after
        // setContent() and show(). Processing the events then lets pending layout and paint work
        // finish here and not in the first timed iteration.
        QScrollBar* scroll = view.scrollArea()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        QCoreApplication::processEvents();
    }

    DayTimelineCanvas& canvas() { return *view.canvas(); }
    /// The part of the canvas the viewport shows.
    QRect visible() { return canvas().visibleRegion().boundingRect(); }
    void paint(const QRect& area)
    {
        // The image is reused, so the last frame is wiped first; the fill is part of the measured
        // time.
        image.fill(Qt::white);
        // render() puts the top left corner of the area at the image's origin, so a viewport far
        // down the canvas still lands inside the 400 pixel high image.
        canvas().render(&image, QPoint(), QRegion(area));
    }

    DayTimelineView view;
    QImage image;
};

void BM_GranularPaint(benchmark::State& state)
{
    TimelineSetup setup(static_cast<int>(state.range(0)));
    const QRect visible = setup.visible();
    // Counted before the loop, as an explanation of the timing: the paint is limited to the
    // visible area, while the argument counts the blocks of the whole day.
    qsizetype shown = 0;
    for (qsizetype index = 0; index < setup.canvas().blocks().size(); ++index)
        shown += setup.canvas().blockFrame(index).intersects(visible) ? 1 : 0;
    for (auto _ : state) {
        setup.paint(visible);
        // Marks the pixels as used, so that the compiler can't drop the work that made them.
        benchmark::DoNotOptimize(setup.image.constBits());
    }
    state.counters["blocks_in_view"] = static_cast<double>(shown);
}
BENCHMARK(BM_GranularPaint)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

/// The pointer moves from block to block in view; each move is hit-tested and the view painted again.
void BM_GranularHover(benchmark::State& state)
{
    TimelineSetup setup(static_cast<int>(state.range(0)));
    const QRect visible = setup.visible();
    // The centres of the frames that touch the viewport, gathered before timing so that the loop
    // doesn't pay for the search.
    QList<QPointF> targets;
    for (qsizetype index = 0; index < setup.canvas().blocks().size(); ++index) {
        const QRectF frame = setup.canvas().blockFrame(index);
        if (frame.intersects(visible))
            targets.append(frame.center());
    }
    qsizetype next = 0;
    for (auto _ : state) {
        // Walks through the targets in order and starts over after the last. The list must not be
        // empty, since its size is the divisor.
        const QPointF point = targets.at(next++ % targets.size());
        QMouseEvent move(QEvent::MouseMove, point, setup.canvas().mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent() delivers the move before it returns, so the paint below already shows the
        // hover state that the move led to.
        QCoreApplication::sendEvent(&setup.canvas(), &move);
        setup.paint(visible);
        benchmark::DoNotOptimize(setup.image.constBits());
    }
}
BENCHMARK(BM_GranularHover)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

/// Sessions of 20 s to 2 min, 400 a day, ending now: the history a database of this many sessions holds.
void fillHistory(const QString& path, Date now, int sessions)
{
    platform::doubles::ManualClock clock(now);
    UsageDatabase database(path, clock);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> app(0, 7);
    std::uniform_real_distribution<double> length(20, 120);
    // One transaction around all inserts spares a commit per row. The COMMIT at the end must run
    // before the database closes, or SQLite rolls the rows back.
    database.execute("BEGIN IMMEDIATE TRANSACTION;");
    // Sessions start 216 s apart and last at most 120 s, so they never overlap and the last one
    // ends before now. 10'000 sessions reach back 25 days, 100'000 reach back 250.
    Date cursor = now - sessions * (86400.0 / 400);
    for (int index = 0; index < sessions; ++index) {
        const QString bundle = QString::fromLatin1(kTargets[app(random)]);
        const bool website = bundle.startsWith(QStringLiteral("web:"));
        database.insertSession(
            {QUuid(), bundle, website ? QStringLiteral("org.mozilla.firefox") : bundle,
             website ? std::optional<QString>(QStringLiteral("https://") + bundle.mid(4)) : std::nullopt, cursor,
             cursor + length(random)});
        cursor = cursor + 86400.0 / 400;
    }
    database.execute("COMMIT;");
}

void BM_StartToFirstPaintedWindow(benchmark::State& state)
{
    const int sessions = static_cast<int>(state.range(0));
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("usage.sqlite"));
    const Date now = kDayStart + 15 * 3600;
    // The history is written and its database closed before the loop, so the timed part begins
    // with opening an existing file, even for 0 sessions. All iterations open this same file.
    fillHistory(path, now, sessions);
    AdultSiteBlocklist adultSites{std::nullopt};
    const auto clock = std::make_shared<platform::doubles::ManualClock>(now);
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    QImage frame(1200, 800, QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        AppUsageTracker::Configuration configuration;
        configuration.database = std::make_unique<UsageDatabase>(path, *clock);
        configuration.calendar = kUtc;
        configuration.shouldApplySystemWebsiteBlocking = false;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock);
        configuration.adultSiteBlocklist = &adultSites;
        // The configuration owns the database through a unique_ptr, so it can only be moved, and a
        // new one is built for each iteration.
        auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        account::AuthSessionManager authSession(account::AuthConfig(), secrets, *clock, browser);
        // The view is declared after the tracker and the session manager it is given, so it is
        // destroyed before them.
        ui::ContentView view(*tracker, authSession, nullptr);
        view.resize(1200, 800);
        view.show();
        // refreshNow() and render() are direct calls, so the frame is drawn without waiting for
        // the event loop to come round.
        view.refreshNow();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
    state.counters["sessions"] = sessions;
}
// With a fixed iteration count the library makes no trial runs to find one, so the costly history
// is filled once per size.
BENCHMARK(BM_StartToFirstPaintedWindow)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
