// The dashboard: the column and split arithmetic, the handles dragged and stepped with their stored fractions, the
// panes in both sections, and the usage summary over a real tracker, offscreen.

#include "ui/main/DashboardPanes.h"

#include "account/AuthSessionManager.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardLayout.h"
#include "ui/main/DashboardResizeHandle.h"
#include "ui/main/DayTimelineView.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/UsageSummaryPanel.h"
#include "ui/widgets/CapsuleButton.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using test::TrackerFixture;

TEST(Dashboard, ColumnsShareTheWidthAndTheRightOneTakesTheOddPoint)
{
    // A gap of 16 comes off first and the rest is halved: 1064 - 16 = 1048 gives 524 each, and
    // 1065 leaves 1049, so 524 and 525. A width of 16 or less leaves nothing to share, and the
    // result is 0 rather than negative.
    const struct
    {
        int width;
        dashboard::ColumnWidths expected;
    } cases[] = {{1064, {524, 524}}, {1065, {524, 525}}, {16, {0, 0}}, {10, {0, 0}}, {0, {0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(dashboard::columnWidths(c.width), c.expected) << c.width;
}

TEST(Dashboard, AColumnSplitsAtItsClampedFraction)
{
    // The handle's 16 comes off the height, 616 - 16 = 600, and the fraction is held between 0.3
    // and 0.7: 0.67 gives 402 and 198, 0.9 counts as 0.7 and gives 420 and 180, and 0.1 counts as
    // 0.3 and gives 180 and 420.
    const struct
    {
        double height;
        double fraction;
        dashboard::ColumnSplit expected;
    } cases[] = {
        {616, 0.67, {600, 402, 198}}, {616, 0.9, {600, 420, 180}}, {616, 0.1, {600, 180, 420}},
        {16, 0.5, {0, 0, 0}},         {10, 0.5, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const dashboard::ColumnSplit split = dashboard::columnSplit(c.height, c.fraction);
        EXPECT_DOUBLE_EQ(split.free, c.expected.free) << c.height << " at " << c.fraction;
        // The two parts are products of a fraction and may be off in the last digits, so they are
        // compared with a tolerance.
        EXPECT_NEAR(split.top, c.expected.top, 1e-9) << c.height << " at " << c.fraction;
        EXPECT_NEAR(split.bottom, c.expected.bottom, 1e-9) << c.height << " at " << c.fraction;
    }
}

TEST(Dashboard, TheHandleValueIsTheClampedFractionInWholePercent)
{
    // Cut, not rounded: 67.8 percent reads as 67. The two values below are clamped first, 0.2 to
    // 30 percent and 0.95 to 70.
    EXPECT_EQ(dashboard::handleValueText(0.678), "Top panel 67 percent");
    EXPECT_EQ(dashboard::handleValueText(0.2), "Top panel 30 percent");
    EXPECT_EQ(dashboard::handleValueText(0.95), "Top panel 70 percent");
    // A stored fraction outside the range is clamped even when the pointer has not moved, so 0.9
    // with a distance of 0 gives 0.7.
    EXPECT_DOUBLE_EQ(dashboard::draggedFraction(0.9, 600, 0), 0.7);
    // A free height of less than one point still ends within the bounds: 0.25 of 0.5 is half the
    // height, which would lead from 0.5 to 1.0 and stops at 0.7.
    EXPECT_DOUBLE_EQ(dashboard::draggedFraction(0.5, 0.5, 0.25), 0.7);
}

// Sets up a tracker at 14:00 UTC on March 5, 2025 and a shown window whose dashboard the tests
// resize, drag and read. Store and tracker outlive the window, so a test can make a second one and
// see what was kept. Sessions go straight into the database and become visible after a reload and
// a refresh.
class DashboardTest : public ::testing::Test
{
protected:
    DashboardTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        authSession =
            std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, *fixture.clock, browser);
        makeView();
    }

    void makeView()
    {
        // The old window goes before the new one is built. Plain assignment would construct the
        // new one first, and for a while two windows would share the tracker and the store.
        view.reset();
        view = std::make_unique<ContentView>(*tracker, *authSession, fixture.store.get());
        view->resize(1200, 800);
        view->show();
        view->refreshNow();
    }

    // Has the same name as the namespace of the layout functions. A name before :: is looked up
    // among namespaces and types, so dashboard().columns() and dashboard::columnWidths() can stand
    // in the same test.
    DashboardSection& dashboard() { return *view->dashboard(); }
    // Reads the store itself, not the model, so the value is the one written, before any clamping
    // on the way out. An absent key gives nullopt; text that is no number would give 0.
    std::optional<double> stored(const QString& key) const
    {
        const std::optional<QString> text = fixture.store->string(key);
        return text ? std::optional<double>(text->toDouble()) : std::nullopt;
    }

    /// A column of the given height, laid out.
    void setColumnHeight(SplitColumn& column, int height)
    {
        column.resize(column.width(), height);
        // Resizing to the size a widget already has sends no resize event, so the layout is asked
        // for explicitly and does not depend on the old height.
        column.relayout();
    }

    // Presses at the handle's centre, moves by the distance and releases there, then refreshes. A
    // positive distance goes down and enlarges the top pane; 0 is a click without movement.
    void drag(DashboardResizeHandle& handle, int distance)
    {
        const QPoint start = handle.rect().center();
        QTest::mousePress(&handle, Qt::LeftButton, {}, start);
        // Moves are measured on the screen, so the handle following the fraction does not change the distance.
        const QPoint globalStart = handle.mapToGlobal(start);
        // For a move, no button is the cause of the event, but the left one is held; a handler
        // that looks at the held buttons would otherwise not take this for a drag.
        QMouseEvent move(QEvent::MouseMove, handle.mapFromGlobal(globalStart + QPoint(0, distance)),
                         globalStart + QPoint(0, distance), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&handle, &move);
        // Mapped anew, since the move may already have shifted the handle: the same point on the
        // screen then has another local position.
        const QPoint end = handle.mapFromGlobal(globalStart + QPoint(0, distance));
        QMouseEvent release(QEvent::MouseButtonRelease, end, globalStart + QPoint(0, distance), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&handle, &release);
        view->refreshNow();
    }

    // Writes to the database without telling the tracker. Call tracker->reloadUsage() and
    // view->refreshNow() afterwards, or the widgets keep showing the state from before.
    void storeSession(const char* bundleIdentifier, const char* name, Date start, double seconds)
    {
        tracker->database()->insertSession({QUuid::createUuid(), QString::fromUtf8(name),
                                            QString::fromUtf8(bundleIdentifier), std::nullopt, start, start + seconds});
    }

    // As the last member the view is destroyed first, while the tracker, session manager and store
    // it was given still exist.
    TrackerFixture fixture;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<account::AuthSessionManager> authSession;
    std::unique_ptr<ContentView> view;
};

TEST_F(DashboardTest, TheSectionHoldsTwoColumnsOfTwoPanes)
{
    EXPECT_EQ(view->sections()->currentWidget(), &dashboard());
    TwoColumnRow& columns = *dashboard().columns();
    // Of 1064, each column gets 524 and the right one starts after the gap, at 524 + 16 = 540. One
    // more point of width goes to the right column and does not move it.
    columns.resize(1064, 616);
    EXPECT_EQ(columns.leftColumn()->geometry(), QRect(0, 0, 524, 616));
    EXPECT_EQ(columns.rightColumn()->geometry(), QRect(540, 0, 524, 616));
    columns.resize(1065, 616);
    EXPECT_EQ(columns.rightColumn()->geometry(), QRect(540, 0, 525, 616));

    // The default 0.67 on a 616-point column: 402, the handle's 16, 198.
    SplitColumn& left = *dashboard().leftColumn();
    EXPECT_EQ(left.topPane()->height(), 402);
    EXPECT_EQ(left.handle()->geometry(), QRect(0, 402, 524, 16));
    EXPECT_EQ(left.bottomPane()->geometry(), QRect(0, 418, 524, 198));
    EXPECT_DOUBLE_EQ(left.handle()->availableHeight(), 600);
    // The right column at its default 0.42.
    AgentAndRulesColumn& right = *dashboard().rightColumn();
    // The same 600 free points as on the left, at 0.42: 252 above and 348 below.
    EXPECT_EQ(right.blockAgentPane()->height(), 252);
    EXPECT_EQ(right.bottomPane()->height(), 348);

    // Out-of-range settings lay out clamped and stay as stored.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.9");
    // The new value is in the store, but the panes keep their old places until the column is laid
    // out again.
    left.relayout();
    EXPECT_EQ(left.topPane()->height(), 420);
    EXPECT_EQ(fixture.store->string(ContentViewModel::kLeftTopFractionKey), QString("0.9"));
    // Less than the handle alone needs: no height is left to share, so both panes shrink to 0
    // while the handle keeps its 16.
    setColumnHeight(left, 12);
    EXPECT_EQ(left.topPane()->height(), 0);
    EXPECT_EQ(left.handle()->height(), 16);
    EXPECT_EQ(left.bottomPane()->height(), 0);

    // The panes of other work stay empty.
    EXPECT_TRUE(right.blockAgentPane()->children().isEmpty());
    EXPECT_EQ(right.blockRulesScrollArea()->widget(), nullptr);
}

/// Counts the paints of one widget.
class PaintCounter final : public QObject
{
public:
    // Watches one widget; the paints of its children are not counted. The filter lasts as long as
    // this object.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

TEST_F(DashboardTest, ATrackerChangeThatMovesNoPanePaintsNoPaneAgain)
{
    // A window that is not exposed gets no paint events, and counts of zero would then prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Delivers the first paints now, before the counters exist, so that what they count comes from
    // the changes below.
    QCoreApplication::processEvents();
    // The right column and the summary's card; the timeline above the summary shows the time of day.
    SplitColumn& left = *dashboard().leftColumn();
    PaintCounter columnPaints(*dashboard().rightColumn());
    PaintCounter panePaints(*left.bottomPane());
    // The header's controls are styled again at each redraw.
    PaintCounter segmentPaints(*view->header()->normalSegment());
    PaintCounter togglePaints(*view->header()->sidebarToggle());

    // The checkpoint's refresh time, at rest: the dashboard is laid out again and stays as it was.
    emit tracker->publishedFieldChanged(AppUsageTracker::Field::LastRefresh);
    // The refresh makes the widgets ask for repaints, and running the events delivers those. Both
    // are needed before a count means anything.
    view->refreshNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(columnPaints.count, 0);
    EXPECT_EQ(panePaints.count, 0);
    EXPECT_EQ(segmentPaints.count, 0);
    EXPECT_EQ(togglePaints.count, 0);

    // A new timeline mode restyles the segments, which paint again.
    view->model().setTimelineMode(ContentViewModel::TimelineMode::granular);
    view->refreshNow();
    QCoreApplication::processEvents();
    // Also shows that the counter works: the zero above came from there being nothing to paint,
    // not from a filter that misses paints.
    EXPECT_GT(segmentPaints.count, 0);

    // A moved split paints the column and its shadows again.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.5");
    fixture.store->setString(ContentViewModel::kRightTopFractionKey, "0.5");
    // Both fractions move away from their defaults, from 0.67 and 0.42 to 0.5, so this refresh has
    // to move panes in both columns.
    view->refreshNow();
    QCoreApplication::processEvents();
    EXPECT_GT(columnPaints.count, 0);
    EXPECT_GT(panePaints.count, 0);
}

TEST_F(DashboardTest, DraggingAHandleMovesTheSplitAndStoresIt)
{
    SplitColumn& left = *dashboard().leftColumn();
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.5");
    // A height of 616 leaves 600 free, so 60 points of dragging are worth 0.1.
    dashboard().columns()->resize(1064, 616);
    left.relayout();
    // From 0.5 each time: 60 / 600 adds 0.1 and gives 0.6, 150 would give 0.75 and stops at 0.7,
    // and -300 would give 0 and stops at 0.3.
    const struct
    {
        int distance;
        double fraction;
    } cases[] = {{60, 0.6}, {150, 0.7}, {-300, 0.3}};
    for (const auto& c : cases) {
        // Every drag writes its result to the store, so the start value is put back for the next
        // case.
        fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.5");
        left.relayout();
        drag(*left.handle(), c.distance);
        EXPECT_NEAR(*stored(ContentViewModel::kLeftTopFractionKey), c.fraction, 1e-12) << c.distance;
        EXPECT_NEAR(view->model().dashboardLeftTopFraction(), c.fraction, 1e-12) << c.distance;
        EXPECT_EQ(left.topPane()->height(), qRound(600 * c.fraction)) << c.distance;
        // The release has to end the drag; a handle that still thought itself dragged would go on
        // following the pointer.
        EXPECT_FALSE(left.handle()->isDragging());
    }
    // The other column keeps its own split.
    EXPECT_FALSE(fixture.store->contains(ContentViewModel::kRightTopFractionKey));

    // A stored 0.9 drags from 0.7; a click without movement writes the clamped value.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.9");
    drag(*left.handle(), 0);
    EXPECT_EQ(fixture.store->string(ContentViewModel::kLeftTopFractionKey), QString("0.7"));

    // No free height: the drag moves nothing, but its end still writes the clamped value.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.1");
    // Overrides the free height that the layout had set, without resizing the column, so that the
    // drag has no height to measure its distance against.
    left.handle()->setAvailableHeight(0);
    drag(*left.handle(), 100);
    EXPECT_EQ(fixture.store->string(ContentViewModel::kLeftTopFractionKey), QString("0.3"));

    // The split survives a new window.
    fixture.store->setString(ContentViewModel::kLeftTopFractionKey, "0.6");
    // Another window over the same store: it must start from the stored 0.6, and 0.6 of 600 free
    // points is 360.
    makeView();
    dashboard().columns()->resize(1064, 616);
    EXPECT_EQ(dashboard().leftColumn()->topPane()->height(), 360);
}

TEST_F(DashboardTest, KeysAndAccessibilityStepTheSplitWithinItsBounds)
{
    DashboardResizeHandle& left = *dashboard().leftColumn()->handle();
    EXPECT_EQ(left.toolTip(), "Drag to resize the panels");
    EXPECT_EQ(left.accessibleName(), "Resize vertical panels");
    EXPECT_EQ(left.valueText(), "Top panel 67 percent");
    left.setFocus();
    // A key press moves the split by 0.05. From 0.67 the first would lead to 0.72 and stops at
    // 0.7; the second stays there.
    for (const double expected : {0.7, 0.7}) {
        QTest::keyClick(&left, Qt::Key_Down);
        EXPECT_NEAR(view->model().dashboardLeftTopFraction(), expected, 1e-12);
    }

    DashboardResizeHandle& right = *dashboard().rightColumn()->handle();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&right);
    // Both are asserted because the lines below call through them: Qt returns null for an object
    // without an accessible interface, and an interface need not offer actions.
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), "Top panel 42 percent");
    // Steps of 0.05 down from 0.42: 0.37, 0.32, then 0.27, which is held at 0.3, and a further
    // step that changes nothing.
    for (const double expected : {0.37, 0.32, 0.3, 0.3}) {
        accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        EXPECT_NEAR(view->model().dashboardRightTopFraction(), expected, 1e-12);
    }
    // After stopping at the bound, a step the other way takes effect at once: 0.3 + 0.05. The
    // steps beyond the bound were not saved up.
    QTest::keyClick(&right, Qt::Key_Down);
    EXPECT_NEAR(view->model().dashboardRightTopFraction(), 0.35, 1e-12);
}

TEST_F(DashboardTest, TheTrendsSectionSharesTheRightColumnsSplit)
{
    view->model().selectSection(ContentViewModel::Section::trends);
    view->refreshNow();
    TrendsSection& trends = *view->trends();
    EXPECT_EQ(view->sections()->currentWidget(), &trends);
    EXPECT_TRUE(trends.trendsPane()->children().isEmpty());
    // Gives the column 600 free points, so that the drag of 60 below adds 0.1 to the default 0.42.
    trends.columns()->resize(1064, 616);
    // The very column of the dashboard, chat and rules in it, not an empty one of its own.
    ASSERT_EQ(trends.rightColumn(), dashboard().rightColumn());
    EXPECT_TRUE(trends.rightColumn()->isVisibleTo(&trends));
    EXPECT_EQ(trends.rightColumn()->blockRulesScrollArea()->width(), dashboard::columnWidths(1064).right);
    AgentAndRulesColumn& column = *trends.rightColumn();
    drag(*column.handle(), 60);
    EXPECT_NEAR(*stored(ContentViewModel::kRightTopFractionKey), 0.52, 1e-12);

    view->model().selectSection(ContentViewModel::Section::dashboard);
    view->refreshNow();
    // Back on the dashboard the column belongs to its row again and trends has none. There is one
    // column that moves to the section being shown, so trends.rightColumn() can be null.
    EXPECT_EQ(dashboard().columns()->rightColumn(), dashboard().rightColumn());
    EXPECT_EQ(trends.rightColumn(), nullptr);
    dashboard().columns()->resize(1064, 616);
    // The split dragged in the trends section holds here too: 0.52 of 600 is 312.
    EXPECT_EQ(dashboard().rightColumn()->blockAgentPane()->height(), qRound(600 * 0.52));
}

TEST_F(DashboardTest, TheTimelineFollowsTheModeAndTheDay)
{
    // The tracked day starts at 4:00, so the sessions below run from 9:00 to 9:30 and from 9:30 to
    // 9:40.
    const Date dayStart = TrackerFixture::utc(2025, 3, 5, 4);
    storeSession("org.editor", "Editor", dayStart + 5 * 3600, 1800);
    storeSession("org.mail", "Mail", dayStart + 5 * 3600 + 1800, 600);
    tracker->reloadUsage(true, true);
    view->refreshNow();
    // Held by reference through the changes of mode and day below; the same canvas is given new
    // blocks and settings.
    DayTimelineCanvas& canvas = *dashboard().timelinePanel()->timeline()->canvas();
    EXPECT_EQ(canvas.blocks(), tracker->timelineBlocks());
    EXPECT_EQ(canvas.zoomScale(), 1);
    EXPECT_EQ(canvas.hoverDetailMode(), timeline::HoverDetailMode::secondaryMostUsed);
    EXPECT_EQ(canvas.dayInterval(), tracker->day().interval(tracker->selectedDate()));

    view->model().setTimelineMode(ContentViewModel::TimelineMode::granular);
    view->refreshNow();
    EXPECT_EQ(canvas.blocks(), tracker->granularTimelineBlocks());
    EXPECT_EQ(canvas.zoomScale(), 3);
    EXPECT_EQ(canvas.hoverDetailMode(), timeline::HoverDetailMode::primaryMostUsed);

    // An empty past day.
    view->model().shiftSelectedDay(-2);
    view->refreshNow();
    EXPECT_TRUE(canvas.blocks().isEmpty());
    EXPECT_TRUE(dashboard().timelinePanel()->timeline()->isEmptyStateShown());
    // The hour labels begin at the day's start, 4:00, not at midnight, and are there on a day
    // without use as well.
    EXPECT_EQ(canvas.hourLabels().first(), "4am");
}

TEST_F(DashboardTest, ANormalTimelineWithOnlyShortUseDoesNotSayThereWasNoActivity)
{
    // Five minutes of use: the summary counts them, the Normal view leaves a stretch that short out.
    const Date dayStart = TrackerFixture::utc(2025, 3, 5, 4);
    storeSession("org.editor", "Editor", dayStart + 5 * 3600, 300);
    tracker->reloadUsage(true, true);
    view->refreshNow();
    DayTimelineView& timeline = *dashboard().timelinePanel()->timeline();
    // These two make sure the day is what the test needs: something in the granular list and
    // nothing in the normal one. Otherwise the text checked below would not be the one for short
    // use.
    ASSERT_TRUE(tracker->timelineBlocks().isEmpty());
    ASSERT_FALSE(tracker->granularTimelineBlocks().isEmpty());
    EXPECT_EQ(dashboard().usageSummary()->list()->rows().size(), 1);
    EXPECT_TRUE(timeline.isEmptyStateShown());
    EXPECT_NE(timeline.emptyStateText(), DayTimelineView::kEmptyText);
    EXPECT_EQ(timeline.emptyStateText(), DayTimelineView::kOnlyShortActivityText);
    // At the default window size with the sidebar open the sentence is wider than the timeline: it wraps whole.
    view->resize(1100, 720);
    if (!view->model().isSidebarOpen())
        view->model().toggleSidebar();
    view->refreshNow();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->model().isSidebarOpen());
    // Joined with spaces, the lines must give the full sentence again, so wrapping may neither
    // drop nor shorten a word.
    const QStringList lines = timeline.emptyStateLines();
    EXPECT_GE(lines.size(), 2) << timeline.width();
    EXPECT_EQ(lines.join(u' '), DayTimelineView::kOnlyShortActivityText);

    view->model().setTimelineMode(ContentViewModel::TimelineMode::granular);
    view->refreshNow();
    EXPECT_FALSE(timeline.isEmptyStateShown());

    // A day without any use says so.
    view->model().setTimelineMode(ContentViewModel::TimelineMode::normal);
    // March 3 has no sessions at all, so the other text is due: the one for short use would claim
    // activity that was not there.
    view->model().shiftSelectedDay(-2);
    view->refreshNow();
    EXPECT_TRUE(timeline.isEmptyStateShown());
    EXPECT_EQ(timeline.emptyStateText(), DayTimelineView::kEmptyText);
}

TEST_F(DashboardTest, ADayOfShortSessionsReadsTheSameInTheSummaryTheTimelineAndTheExport)
{
    // 50 s of XTerm and 32 s of Firefox in four short sessions over 26 minutes.
    const Date morning = TrackerFixture::utc(2025, 3, 5, 7) + 33 * 60;
    // The two apps take turns from 7:33: XTerm has 25 + 25 = 50 s and Firefox 16 + 16 = 32 s, and
    // the last session ends at 7:58:44.
    storeSession("Debian-xterm", "XTerm", morning, 25);
    storeSession("org.mozilla.firefox", "Firefox", morning + 7 * 60, 16);
    storeSession("Debian-xterm", "XTerm", morning + 15 * 60, 25);
    storeSession("org.mozilla.firefox", "Firefox", morning + 25 * 60 + 28, 16);
    tracker->reloadUsage(true, true);
    view->refreshNow();

    UsageSummaryPanel& summary = *dashboard().usageSummary();
    // Neither app has used enough for a row of its own, yet the day was not without use, so the
    // empty list has to give the reason and not say that there was none.
    EXPECT_TRUE(summary.list()->rows().isEmpty());
    EXPECT_NE(summary.emptyStateText(), UsageSummaryPanel::kEmptyText);
    EXPECT_EQ(summary.emptyStateText(), UsageSummaryPanel::kOnlyShortUseText);
    // The badge counts the whole 82 s, which the duration text cuts to one minute.
    EXPECT_EQ(summary.totalBadgeText(), "1m Total");

    DayTimelineView& timeline = *dashboard().timelinePanel()->timeline();
    ASSERT_EQ(timeline.canvas()->blocks().size(), 1);
    EXPECT_FALSE(timeline.isEmptyStateShown());
    // The block spans far more than the 82 s of use.
    EXPECT_GT(timeline.canvas()->blocks().first().span(), 10 * 60);
    // The 32 s of Firefox read as one minute here, not as none, which agrees with the export
    // below.
    EXPECT_EQ(timeline.canvas()->hoverText(0), "Used 1m. Second-most app: Firefox (1m).");

    // The export rounds each target's minutes up: one each, within a minute per target of the minute shown.
    const QStringList lines =
        tracker->timeline().timelineHistoryCSV(fixture.clock->now()).text.split(u'\n', Qt::SkipEmptyParts);
    // The heading and one row for the one block.
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
    const QStringList fields = lines[1].split(u',');
    // Splitting at commas is enough as long as no field contains one; the count of fields would
    // show it if that changed, before the fields are indexed.
    ASSERT_EQ(fields.size(), 9);
    EXPECT_EQ(fields[3], "XTerm");
    EXPECT_EQ(fields[5], "1");
    EXPECT_EQ(fields[6], "Firefox");
    EXPECT_EQ(fields[8], "1");
}

TEST_F(DashboardTest, TheSummaryListsTheDayWithSharesAndTotal)
{
    UsageSummaryPanel& summary = *dashboard().usageSummary();
    EXPECT_TRUE(summary.isEmptyStateShown());
    EXPECT_EQ(UsageSummaryPanel::kEmptyText, "No usage for this day.");
    // The shared duration text writes no time as "0m".
    EXPECT_EQ(summary.totalBadgeText(), "0m Total");

    const Date dayStart = TrackerFixture::utc(2025, 3, 5, 4);
    // One hour, half an hour and one minute: 5460 s in all, which the badge gives as 1h 31m.
    storeSession("org.editor", "Editor", dayStart + 3600, 3600);
    storeSession("org.mail", "Mail", dayStart + 3 * 3600, 1800);
    storeSession("org.chat", "Chat", dayStart + 5 * 3600, 60);
    tracker->reloadUsage(true, true);
    view->refreshNow();
    EXPECT_FALSE(summary.isEmptyStateShown());
    // The badge counts the day's whole use; the minute of Chat is left out of the rows, and the pane says so.
    EXPECT_EQ(summary.totalBadgeText(), "1h 31m Total");
    EXPECT_EQ(summary.leftOutNoteText(), UsageSummaryPanel::kLeftOutNote);
    const QList<UsageSummaryRow>& rows = summary.list()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, "Editor");
    EXPECT_EQ(rows[0].durationText, "1h");
    // The shares are of the time in the listed rows, 5400 s, and are cut: 3600 / 5400 is 66.7
    // percent and reads 66, 1800 / 5400 is 33.3 and reads 33. Measured against the badge's 5460 s
    // they would read 65 and 32.
    EXPECT_EQ(rows[0].percentText, "66%");
    EXPECT_EQ(rows[1].title, "Mail");
    EXPECT_EQ(rows[1].durationText, "30m");
    EXPECT_EQ(rows[1].percentText, "33%");
    // The colour comes from the identifier and not from the title or the place in the list.
    EXPECT_EQ(rows[0].colour, usageSummaryRowColour("org.editor"));
    EXPECT_GT(summary.list()->minimumHeight(), 0);
}

TEST(Dashboard, SharesArePercentsTruncatedAndBarsNeverVanish)
{
    const QList<AppUsageTotal> totals = {{"a", "Long", "org.long", 5700}, {"b", "Short", "org.short", 90}};
    const QList<UsageSummaryRow> rows = usageSummaryRows(totals, 5790);
    EXPECT_EQ(rows[0].durationText, "1h 35m");
    // Cut, not rounded: 5700 / 5790 is 98.4 percent, and the 1.55 percent of the second row reads
    // 1%. The percentages of a list therefore need not add up to 100.
    EXPECT_EQ(rows[0].percentText, "98%");
    EXPECT_EQ(rows[1].durationText, "1m");
    EXPECT_EQ(rows[1].percentText, "1%");
    EXPECT_DOUBLE_EQ(UsageSummaryList::barWidth(300, rows[1].share), 300 * 90 / 5790.0);
    // A bar has a least width of 2: 0.001 of 100 would be 0.1 and could not be seen.
    EXPECT_DOUBLE_EQ(UsageSummaryList::barWidth(100, 0.001), 2);

    // A total of 0 must not be divided by. The shares are 0 instead, and the bars keep their least
    // width.
    const QList<UsageSummaryRow> zero = usageSummaryRows(totals, 0);
    EXPECT_EQ(zero[0].share, 0);
    EXPECT_EQ(zero[0].percentText, "0%");
    EXPECT_DOUBLE_EQ(UsageSummaryList::barWidth(300, zero[0].share), 2);
    EXPECT_EQ(usageSummaryRowColour("org.long"), usageSummaryRowColour("org.long"));
}

TEST(Dashboard, ATargetKeepsItsColourAcrossLaunchesAndNoTwoRowsShareOne)
{
    // A launch is a new hash seed; the colours must not follow it.
    const QStringList identifiers = {"org.editor", "org.mail", "com.slack", "web:news.example", "xterm"};
    // Colours are taken under a fixed hash seed first and then under a random one, which stands
    // for two launches within one process.
    QHashSeed::setDeterministicGlobalSeed();
    QList<QColor> first;
    for (const QString& identifier : identifiers)
        first.append(usageSummaryRowColour(identifier));
    const QHash<QString, QColor> firstRows = usageSummaryRowColours(identifiers);
    QHashSeed::resetRandomGlobalSeed();
    for (qsizetype i = 0; i < identifiers.size(); ++i)
        EXPECT_EQ(usageSummaryRowColour(identifiers[i]), first[i]) << identifiers[i].toStdString();
    // The colours given to a whole list must be as stable as those for one identifier; QHash
    // compares by content, so its own order, which does follow the seed, plays no part.
    EXPECT_EQ(usageSummaryRowColours(identifiers), firstRows);

    // Two targets whose own hues lie close together still get colours far apart, whatever their order.
    const auto hue = [](const QColor& colour) { return colour.hsvHueF() * 360; };
    QString near;
    QString other;
    // Searches made-up names for a pair whose own hues are less than 2 degrees apart, so the test
    // needs no hard-coded pair that a new hue formula would spoil. The break leaves the inner
    // loop, and the filled name ends the outer one.
    for (int i = 0; i < 1000 && near.isEmpty(); ++i) {
        for (int j = 0; j < i; ++j) {
            const QString a = QStringLiteral("app.%1").arg(i);
            const QString b = QStringLiteral("app.%1").arg(j);
            const double distance = std::abs(hue(usageSummaryRowColour(a)) - hue(usageSummaryRowColour(b)));
            // Hues lie on a circle, so the shorter way round counts: 359 and 1 differ by 358 as
            // numbers but by 2 degrees as colours.
            if (std::min(distance, 360 - distance) < 2) {
                near = a;
                other = b;
                break;
            }
        }
    }
    // Without such a pair the checks below would compare two empty names.
    ASSERT_FALSE(near.isEmpty());
    const QHash<QString, QColor> rows = usageSummaryRowColours({near, other});
    // The colours may not depend on the order of the list, or a row would change colour when
    // another app overtakes it.
    EXPECT_EQ(usageSummaryRowColours({other, near}), rows);
    const double distance = std::abs(hue(rows[near]) - hue(rows[other]));
    EXPECT_GE(std::min(distance, 360 - distance), 20);
    // The rows of the list must use the colours that were moved apart, not each target's own hue.
    const QList<UsageSummaryRow> listed = usageSummaryRows({{"a", "A", near, 60}, {"b", "B", other, 30}}, 90);
    EXPECT_NE(listed[0].colour, listed[1].colour);
}

} // namespace
} // namespace vesper::ui
