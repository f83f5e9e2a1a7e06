// The day timeline: its hour range and labels (DST days included), block geometry, colours and texts as plain
// functions, then the painted view offscreen: empty states, hover, the NSFW note, icons.

#include "ui/main/DayTimelineView.h"

#include "platform/testing/ScriptedWorkspace.h"
#include "support/EventWait.h"
#include "support/ShownToolTip.h"
#include "tracker/TrackerFixture.h"
#include "ui/main/ApplicationIconCache.h"
#include "ui/main/TimelineWebsiteIconStore.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using namespace timeline;
using test::TrackerFixture;

// UTC has no clock changes, so in tests with this calendar an hour mark and the clock hour agree
// and plain second arithmetic is enough. The clock-change checks build a Berlin calendar of their
// own.
const Calendar kUtc{QTimeZone::utc()};

// The primary target is credited with the whole span, and the others are added on top rather than
// taken out of it. A one-hour block with 300 and 120 seconds of others therefore holds 4020
// seconds of use in a 3600-second span. Each call draws a fresh UUID, so two blocks built from
// equal arguments still differ in id; a test that needs the same id has to copy the block.
TimelineDisplayBlock block(const QString& identifier, const QString& name, Date start, Date end,
                           QList<std::pair<QString, double>> others = {})
{
    TimelineDisplayBlock result{QUuid::createUuid(), name, identifier, start, end, {}};
    result.contributionsByBundle.insert({name, identifier, end - start});
    for (const auto& [otherName, seconds] : others) {
        // The key is derived from the name, so "Mail" becomes "org.mail". A test that passes
        // "org.mail" as a primary identifier is naming the same target.
        const QString key = QStringLiteral("org.") + otherName.toLower();
        result.contributionsByBundle.insert({otherName, key, seconds});
    }
    return result;
}

// Adding 86400 seconds reaches the next midnight only because the day is in UTC. For a zone with
// clock changes the end has to come from startOfDay of the next date, as the Berlin cases do.
DateInterval utcDay(int year, int month, int day)
{
    const Date start = TrackerFixture::utc(year, month, day, 0);
    return {start, start + 86400};
}

// Both ends of the range get a label, since the last mark closes the last hour. A range of n hours
// gives n + 1 labels: {8, 15} is 7 hours and 8 labels.
QStringList labels(const Calendar& calendar, DateInterval day, HourRange range)
{
    QStringList result;
    for (int hour = range.lowerHour; hour <= range.upperHour; ++hour)
        result.append(hourLabel(calendar, day.start, hour));
    return result;
}

// Rows with blocks expect one hour of room on each side, cut off at the day's ends. A first block
// at 9:10 lies after the 9 mark and the range opens at 8; a last block ending at 13:05 rounds up
// to 14 and the range closes at 15.
TEST(DayTimeline, TheHourRangeRunsFromTheMarkBeforeTheFirstBlockToAnHourAfterTheLast)
{
    const DateInterval day = utcDay(2025, 3, 4);
    // Five days after the tested day, so rows using it treat the day as past. An empty past day
    // gets all its hours, while an empty today gets only a window around the current time.
    const Date later = TrackerFixture::utc(2025, 3, 9, 12);
    const auto at = [&](int hour, int minute) { return day.start + hour * 3600.0 + minute * 60.0; };
    const struct
    {
        const char* name;
        QList<TimelineDisplayBlock> blocks;
        Date now;
        HourRange expected;
    } cases[] = {
        {"morning and lunch",
         {block("a", "A", at(9, 10), at(9, 40)), block("b", "B", at(13, 0), at(13, 5))},
         later,
         {8, 15}},
        {"ending at the day's end", {block("a", "A", at(22, 0), day.end)}, later, {21, 24}},
        {"starting before the day", {block("a", "A", day.start - 600, at(0, 30))}, later, {0, 2}},
        {"empty past day", {}, later, {0, 24}},
        {"empty today at 14:30", {}, at(14, 30), {13, 17}},
        {"empty today at 00:20", {}, at(0, 20), {0, 3}},
        {"empty today at its end", {}, day.end, {23, 24}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visibleHourRange(c.blocks, day, c.now), c.expected) << c.name;
}

// A mark counts hours elapsed since the start of the day, while its label is the clock reading at
// that moment. The two part ways on a day with a clock change, or when the day starts at an hour
// other than midnight.
TEST(DayTimeline, HourLabelsReadTheWallClock)
{
    const DateInterval day = utcDay(2025, 3, 4);
    EXPECT_EQ(labels(kUtc, day, {8, 15}), QStringList({"8am", "9am", "10am", "11am", "12pm", "1pm", "2pm", "3pm"}));
    EXPECT_EQ(hourLabel(kUtc, day.start, 0), "12am");
    EXPECT_EQ(hourLabel(kUtc, day.start, 11), "11am");
    EXPECT_EQ(hourLabel(kUtc, day.start, 12), "12pm");
    EXPECT_EQ(hourLabel(kUtc, day.start, 13), "1pm");

    // A day that starts at 4 shows the clock from 4am on.
    EXPECT_EQ(hourLabel(kUtc, day.start + 4 * 3600, 0), "4am");

    // Puts now well after the shown day, so that visibleHourRange with no blocks returns every
    // hour of it and the label count reveals the day's real length.
    const auto later = [](DateInterval shown) { return shown.end + 5 * 86400.0; };
    // Across the clock changes: 23 hours in spring, 25 in autumn, each mark named by the clock.
    const Calendar berlin{QTimeZone("Europe/Berlin")};
    const Date spring = berlin.startOfDay(QDate(2024, 3, 31));
    const DateInterval springDay{spring, berlin.startOfDay(QDate(2024, 4, 1))};
    const QStringList springLabels = labels(berlin, springDay, visibleHourRange({}, springDay, later(springDay)));
    // 23 elapsed hours have 24 marks. The clock jumps from 2 to 3, so no mark reads 2am, and the
    // last mark is the next midnight.
    EXPECT_EQ(springLabels.size(), 24);
    EXPECT_EQ(springLabels.mid(0, 4), QStringList({"12am", "1am", "3am", "4am"}));
    EXPECT_EQ(springLabels.last(), "12am");

    const Date autumn = berlin.startOfDay(QDate(2024, 10, 27));
    const DateInterval autumnDay{autumn, berlin.startOfDay(QDate(2024, 10, 28))};
    const QStringList autumnLabels = labels(berlin, autumnDay, visibleHourRange({}, autumnDay, later(autumnDay)));
    // 25 elapsed hours have 26 marks. The hour from 2 to 3 happens twice, so two marks in a row
    // read 2am.
    EXPECT_EQ(autumnLabels.size(), 26);
    EXPECT_EQ(autumnLabels.mid(0, 5), QStringList({"12am", "1am", "2am", "2am", "3am"}));
    EXPECT_EQ(autumnLabels.last(), "12am");
}

// At zoom 1 an hour is 72 points high, so a minute is 1.2. Ten minutes reach 12 points and become
// a card; nine minutes reach 10.8 and stay a line, until zoom 3 makes them 32.4. The rows sit on
// both sides of each threshold, so a changed limit shows up in a named case.
TEST(DayTimeline, BlocksBecomeLinesOrCardsByTheirHeight)
{
    const Date mark = TrackerFixture::utc(2025, 3, 4, 9);
    const struct
    {
        const char* name;
        double seconds;
        double zoom;
        bool isLine;
        double drawnHeight;
        double inset;
        bool showsTimeRange;
    } cases[] = {
        {"9 minutes", 540, 1, true, 2, 0, false},
        {"10 minutes", 600, 1, false, 12, 2, false},
        {"9 minutes at zoom 3", 540, 3, false, 32.4, 4, true},
        {"1 minute", 60, 1, true, 1.2, 0, false},
        {"30 seconds", 30, 1, true, 0.75, 0, false},
        {"ending before it starts", -300, 1, true, 0.75, 0, false},
        {"20 minutes (24 points)", 1200, 1, false, 24, 4, false},
        {"23 minutes (27.6 points)", 1380, 1, false, 27.6, 4, false},
        {"24 minutes (28.8 points)", 1440, 1, false, 28.8, 4, true},
        {"zoom 0.5 counts as 1", 600, 0.5, false, 12, 2, false},
    };
    for (const auto& c : cases) {
        // The block starts half an hour after the mark, which puts its top at 0.5 * hourHeight.
        // The zoom reaches the geometry only through hourHeight, so the row for zoom 0.5 shows
        // that hourHeight itself holds the zoom at 1 or more.
        const TimelineDisplayBlock b = block("a", "A", mark + 1800, mark + 1800 + c.seconds);
        const BlockGeometry geometry = blockGeometry(b, mark, hourHeight(c.zoom), 400);
        EXPECT_EQ(geometry.isLine, c.isLine) << c.name;
        EXPECT_NEAR(geometry.frame.height(), c.drawnHeight, 1e-9) << c.name;
        EXPECT_DOUBLE_EQ(geometry.frame.left(), kTimeColumnWidth + 2) << c.name;
        // The 400-point column loses 2 points on each side.
        EXPECT_DOUBLE_EQ(geometry.frame.width(), 396) << c.name;
        // The frame stands in the middle of the time span it stands for.
        EXPECT_NEAR(geometry.frame.center().y(), 0.5 * hourHeight(c.zoom) + geometry.spanHeight / 2, 1e-9) << c.name;
        // Card metrics are checked for cards alone. The inset and time range given in the line
        // rows are fillers that nothing compares.
        if (!c.isLine) {
            EXPECT_DOUBLE_EQ(cardMetrics(geometry).inset, c.inset) << c.name;
            EXPECT_EQ(cardMetrics(geometry).showsTimeRange, c.showsTimeRange) << c.name;
        }
    }
    // A block that starts before the first mark is drawn from the top with its full height.
    const BlockGeometry early = blockGeometry(block("a", "A", mark - 1800, mark + 1800), mark, 72, 400);
    EXPECT_DOUBLE_EQ(early.frame.top(), 0);
    EXPECT_DOUBLE_EQ(early.frame.height(), 72);
    // The width is what the given width leaves after 70 points, but at least 260: 500 leaves 430,
    // while 200 would leave only 130 and is raised.
    EXPECT_DOUBLE_EQ(blockColumnWidth(200), 260);
    EXPECT_DOUBLE_EQ(blockColumnWidth(500), 430);
}

TEST(DayTimeline, ACardsIconStaysInsideItsBar)
{
    const Date mark = TrackerFixture::utc(2025, 3, 4, 9);
    // Every card height from the shortest card (10 minutes at zoom 1) to well past the largest icon.
    for (double seconds = 600; seconds <= 3600; seconds += 30) {
        const BlockGeometry geometry =
            blockGeometry(block("a", "A", mark + 1800, mark + 1800 + seconds), mark, hourHeight(1), 400);
        ASSERT_FALSE(geometry.isLine) << seconds;
        const double inset = cardMetrics(geometry).inset;
        // The bar is the frame without the inset at top and bottom. The shortest card is the tight
        // case: 12 points less an inset of 2 on both sides leaves a bar of 8, which is also the
        // least icon height accepted below. The 1e-9 allows for rounding where the edges meet.
        const QRectF bar = geometry.frame.adjusted(0, inset, 0, -inset);
        const QRectF icon = cardIconRect(geometry);
        EXPECT_GE(icon.top(), bar.top() - 1e-9) << seconds;
        EXPECT_LE(icon.bottom(), bar.bottom() + 1e-9) << seconds;
        EXPECT_GT(icon.left(), geometry.frame.left()) << seconds;
        EXPECT_LE(icon.height(), kTimelineIconSize) << seconds;
        EXPECT_GE(icon.height(), 8) << seconds;
    }
}

// Hues are spread evenly over the distinct targets, not over the blocks: four blocks with three
// targets give hues 0, 1/3 and 2/3. Adding a target therefore moves the hues of the others.
TEST(DayTimeline, EachTargetKeepsOneColourInOrderOfFirstAppearance)
{
    const Date t = TrackerFixture::utc(2025, 3, 4, 9);
    // Order means position in the list, not start time. The website block starts before the mail
    // block but stands after it, and so takes the last hue.
    const QList<QColor> colours =
        blockColours({block("org.editor", "Editor", t, t + 600), block("org.mail", "Mail", t + 600, t + 1200),
                      block("org.editor", "Editor", t + 1200, t + 1800), block("web:a.org", "a.org", t, t + 60)});
    ASSERT_EQ(colours.size(), 4);
    EXPECT_EQ(colours[0], colours[2]);
    EXPECT_NE(colours[0], colours[1]);
    EXPECT_EQ(colours[0], QColor::fromHsvF(0, 0.56f, 0.82f));
    EXPECT_EQ(colours[1], QColor::fromHsvF(1.0f / 3, 0.56f, 0.82f));
    EXPECT_EQ(colours[3], QColor::fromHsvF(2.0f / 3, 0.56f, 0.82f));
}

// The use shown is the sum of the contributions, not the block's span. The mixed block adds 3600,
// 300 and 120 seconds to 4020, which reads 1h 7m although the block covers one hour.
TEST(DayTimeline, HoverTextsNameTheSecondTargetOrTheWholeBlock)
{
    const Date t = TrackerFixture::utc(2025, 3, 4, 9);
    const TimelineDisplayBlock mixed = block("org.editor", "Editor", t, t + 3600, {{"Mail", 300}, {"Chat", 120}});
    const TimelineDisplayBlock single = block("org.editor", "Editor", t, t + 5700);
    EXPECT_EQ(hoverDetailText(mixed, HoverDetailMode::secondaryMostUsed), "Used 1h 7m. Second-most app: Mail (5m).");
    EXPECT_EQ(hoverDetailText(single, HoverDetailMode::secondaryMostUsed), "Used 1h 35m. Second-most app: None.");
    // A condensed block of short sessions spans far more than its use: the hover gives the use.
    TimelineDisplayBlock brief = block("org.xterm", "XTerm", t, t + 26 * 60);
    // Overwrites the full-span credit of 1560 seconds that block() gave. With Firefox's 32 seconds
    // the use is 82 seconds, shown as 1m, and the 32 seconds on their own also read 1m rather than
    // 0m.
    brief.contributionsByBundle.find("org.xterm")->duration = 50;
    brief.contributionsByBundle.insert({"Firefox", "org.firefox", 32});
    EXPECT_EQ(hoverDetailText(brief, HoverDetailMode::secondaryMostUsed), "Used 1m. Second-most app: Firefox (1m).");
    EXPECT_EQ(hoverDetailText(mixed, HoverDetailMode::primaryMostUsed), "Most-used: Editor (1h).");
    EXPECT_EQ(hoverDetailText(single, HoverDetailMode::primaryMostUsed), "Most-used: Editor (1h 35m).");
    EXPECT_EQ(timeRangeText(kUtc, t + 600, t + 2400), QStringLiteral("9:10 AM \u2013 9:40 AM"));
}

// A host needs both the "web:" prefix and something other than white space after it. Without
// either the result is nullopt, which callers must tell apart from a host.
TEST(DayTimeline, WebsiteHostsAreTrimmedAndLowerCased)
{
    EXPECT_EQ(websiteHost("web: Example.COM \n"), QString("example.com"));
    EXPECT_EQ(websiteHost("web:   "), std::nullopt);
    EXPECT_EQ(websiteHost("org.mozilla.firefox"), std::nullopt);
    EXPECT_EQ(websiteHost(kNSFWIdentifier), std::nullopt);
}

// Only a found icon is remembered. A miss is asked again, so an application that becomes known
// later can still get its icon.
TEST(DayTimeline, FoundApplicationsAreLookedUpOnceAndUnknownOnesAskedAgain)
{
    // The directory and its files are deleted when this goes out of scope, so it has to stay alive
    // while the cache may still load the icon from it.
    QTemporaryDir directory;
    const QString iconPath = directory.filePath("editor.png");
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(iconPath));

    // The lookup writes to this list by reference, so it is declared before the cache and outlives
    // it.
    QStringList asked;
    // The return type is spelled out because the branches return a string and nullopt, from which
    // a lambda cannot deduce a common type.
    ApplicationIconCache cache([&](const QString& bundleIdentifier) -> std::optional<QString> {
        asked.append(bundleIdentifier);
        if (bundleIdentifier == "org.editor")
            return iconPath;
        if (bundleIdentifier == "org.broken")
            return QStringLiteral("/no/such/icon.png");
        return std::nullopt;
    });
    // An empty identifier and a website are turned away before the lookup runs, which the still
    // empty list proves.
    EXPECT_FALSE(cache.icon(""));
    EXPECT_FALSE(cache.icon("web:example.org"));
    EXPECT_TRUE(asked.isEmpty());

    const std::optional<QPixmap> icon = cache.icon("org.editor");
    ASSERT_TRUE(icon);
    // The 48-pixel image comes back as 32 by 32. Measuring in device-independent units keeps the
    // check valid at any screen scale.
    EXPECT_EQ(icon->deviceIndependentSize().toSize(), QSize(32, 32));
    EXPECT_TRUE(cache.icon("org.editor"));
    EXPECT_FALSE(cache.icon("org.unknown"));
    EXPECT_FALSE(cache.icon("org.unknown"));
    // A path that leads to no readable image counts as no icon, even though the lookup itself gave
    // an answer.
    EXPECT_FALSE(cache.icon("org.broken"));
    EXPECT_EQ(asked, QStringList({"org.editor", "org.unknown", "org.unknown", "org.broken"}));
}

// The view takes the time from a callback that reads the now member, so a test moves the clock by
// assigning now and then calling setContent again. The default lies five days after the shown day,
// which makes that day a past one.
class DayTimelineViewTest : public ::testing::Test
{
protected:
    DayTimelineViewTest() : day(utcDay(2025, 3, 4)), now(TrackerFixture::utc(2025, 3, 9, 12))
    {
        view = std::make_unique<DayTimelineView>(kUtc, [this] { return now; });
        view->resize(600, 500);
        view->show();
    }

    Date at(int hour, int minute = 0) const { return day.start + hour * 3600.0 + minute * 60.0; }
    DayTimelineCanvas& canvas() { return *view->canvas(); }
    QPoint centreOf(qsizetype index) { return canvas().blockFrame(index).center().toPoint(); }
    // Renders the whole canvas at once, including what is scrolled out of sight, without waiting
    // for the event loop. Tests also call it just to force a paint and ignore the image. The fill
    // is needed because a new QImage holds uninitialised pixels.
    QImage painted()
    {
        QImage image(canvas().size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        canvas().render(&image);
        return image;
    }

    DateInterval day;
    Date now;
    // Declared last so that it is destroyed first: its clock callback reads now through this
    // fixture.
    std::unique_ptr<DayTimelineView> view;
};

TEST_F(DayTimelineViewTest, ShowsTheHoursAroundTheBlocks)
{
    view->setContent(
        {block("org.editor", "Editor", at(9, 10), at(9, 40)), block("org.mail", "Mail", at(13), at(13, 5))}, day, 1,
        HoverDetailMode::secondaryMostUsed);
    EXPECT_EQ(canvas().hourLabels(), QStringList({"8am", "9am", "10am", "11am", "12pm", "1pm", "2pm", "3pm"}));
    EXPECT_EQ(canvas().hourRange().hourCount(), 7);
    // Seven hours of 72 points plus an inset of 8 at the top and at the bottom, 520 in all.
    EXPECT_EQ(canvas().contentHeight(), 7 * 72 + 16);
    EXPECT_FALSE(view->isEmptyStateShown());
    // The 30-minute card lies 70 minutes below the 8am mark, inside the insets.
    EXPECT_DOUBLE_EQ(canvas().blockFrame(0).top(), 8 + 70.0 / 60 * 72);
    // The horizontal inset, the hour labels' column and the 2-point gap before a block.
    EXPECT_DOUBLE_EQ(canvas().blockFrame(0).left(), 10 + 58 + 2);
    EXPECT_FALSE(painted().isNull());

    // Granular at zoom 3: the same hours, three times as high.
    view->setContent(canvas().blocks(), day, 3, HoverDetailMode::primaryMostUsed);
    // At zoom 3 an hour is 216 points, so the canvas is 1528 high and cannot fit the 500-pixel
    // view; the scroll bar must have somewhere to go.
    EXPECT_EQ(canvas().contentHeight(), 7 * 216 + 16);
    EXPECT_GT(view->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(DayTimelineViewTest, AnEmptyDayShowsItsStateOverTheHours)
{
    view->setContent({}, day, 1, HoverDetailMode::secondaryMostUsed);
    EXPECT_TRUE(view->isEmptyStateShown());
    EXPECT_EQ(DayTimelineView::kEmptyText, "No activity for this day");
    EXPECT_EQ(canvas().hourLabels().size(), 25);
    EXPECT_EQ(canvas().hourLabels().first(), "12am");
    EXPECT_EQ(canvas().hourLabels().last(), "12am");

    // The clock moves onto the shown day, so the same empty content now gives the short window
    // around 14:30, marks 13 to 17, in place of the full day's 25 labels.
    now = at(14, 30);
    view->setContent({}, day, 1, HoverDetailMode::secondaryMostUsed);
    EXPECT_EQ(canvas().hourLabels(), QStringList({"1pm", "2pm", "3pm", "4pm", "5pm"}));
}

TEST_F(DayTimelineViewTest, TheEmptyStatesWordsStandClearOfTheHoursBeneath)
{
    // A whole day of hours, scrolled: whatever hour label or line passes under the message, it reads the same.
    view->resize(420, 300);
    view->setContent({}, day, 1, HoverDetailMode::secondaryMostUsed);
    // Lets pending layout and resize work finish, so that the message rectangle and the scroll
    // range are read in their final state.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->isEmptyStateShown());
    QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 100);
    const QRect message = view->emptyStateMessageRect();
    ASSERT_TRUE(QRect(QPoint(), view->size()).contains(message));
    // The plate's rounded corners aside.
    const QRect words = message.adjusted(12, 0, -12, 0);
    // Grabs afresh on each call, from the view rather than the canvas, so the message and whatever
    // lies beneath it are captured together.
    const auto shownMessage = [&] { return view->grab(words).toImage(); };
    scroll->setValue(0);
    const QImage first = shownMessage();
    // Hours are 72 points apart. The offsets bring lines and labels to different heights under the
    // message, and 72 itself returns the lines to their places with other labels beside them. An
    // image equal to the first means nothing shows through.
    for (const int offset : {13, 36, 50, 72, 100}) {
        scroll->setValue(offset);
        EXPECT_EQ(shownMessage(), first) << "scrolled by " << offset;
    }
}

TEST_F(DayTimelineViewTest, TheShortActivityPlateStaysInsideTheTimelineAtEverySize)
{
    // The longest message over a whole day of hours (so the scroll bar shows), from the timeline's size at the
    // window's minimum to a wide one: the plate lies within the frame, right of every hour label and left of the
    // scroll bar, and its words are all there.
    const struct
    {
        QSize size;
    } cases[] = {{{240, 200}}, {{300, 420}}, {{360, 480}}, {{420, 300}}, {{600, 500}}, {{1100, 800}}};
    for (const auto& testCase : cases) {
        view->resize(testCase.size);
        // The last argument picks the message for a day that had only short activity.
        view->setContent({}, day, 1, HoverDetailMode::secondaryMostUsed, true);
        QCoreApplication::processEvents();
        const QString shownAt = QStringLiteral("%1x%2").arg(testCase.size.width()).arg(testCase.size.height());
        ASSERT_TRUE(view->isEmptyStateShown()) << shownAt.toStdString();
        ASSERT_EQ(view->emptyStateText(), DayTimelineView::kOnlyShortActivityText);
        const QScrollBar* scroll = view->scrollArea()->verticalScrollBar();
        // The day is 24 * 72 + 16 = 1744 points high, more than the tallest case. A hidden bar
        // would make the overlap check below meaningless.
        ASSERT_TRUE(scroll->isVisible()) << shownAt.toStdString();
        const QRect plate = view->emptyStateMessageRect();
        // One pixel comes off each side, so a plate that touches the view's outermost pixels
        // fails.
        const QRect frame = QRect(QPoint(), view->size()).adjusted(1, 1, -1, -1);
        EXPECT_TRUE(frame.contains(plate)) << shownAt.toStdString();
        // The hour labels' column ends where the blocks' column begins.
        const QPoint canvasOrigin = canvas().mapTo(view.get(), QPoint(0, 0));
        const int labelsEnd =
            canvasOrigin.x() + static_cast<int>(timeline::kHorizontalInset + timeline::kTimeColumnWidth);
        EXPECT_GE(plate.left(), labelsEnd) << shownAt.toStdString();
        const QRect scrollBar(scroll->mapTo(view.get(), QPoint(0, 0)), scroll->size());
        EXPECT_FALSE(plate.intersects(scrollBar)) << shownAt.toStdString();
        // Joining the wrapped lines with single spaces must give back the full message, so a line
        // that is dropped, shortened or broken inside a word fails.
        EXPECT_EQ(view->emptyStateLines().join(u' '), DayTimelineView::kOnlyShortActivityText) << shownAt.toStdString();
    }
}

TEST_F(DayTimelineViewTest, HoverFollowsThePointerAndKeepsTheNewerBlock)
{
    // Two overlapping blocks: B lies over A's lower half.
    const TimelineDisplayBlock a = block("org.editor", "Editor", at(9), at(10), {{"Mail", 600}});
    const TimelineDisplayBlock b = block("org.chat", "Chat", at(9, 30), at(10, 30));
    view->setContent({a, b}, day, 1, HoverDetailMode::secondaryMostUsed);
    // Hours start at 8am, so A covers 80 to 152 and B 116 to 188. The pointer visits y = 85 in A
    // alone, 121 in both, 157 in B alone and 198 in neither.
    const QRectF frameA = canvas().blockFrame(0);
    const QRectF frameB = canvas().blockFrame(1);

    QTest::mouseMove(&canvas(), QPoint(100, int(frameA.top()) + 5));
    EXPECT_EQ(canvas().hoveredBlockID(), a.id);
    EXPECT_EQ(canvas().hoverText(0), "Used 1h 10m. Second-most app: Mail (10m).");
    // Onto B while still inside A: B is the hovered one...
    QTest::mouseMove(&canvas(), QPoint(100, int(frameB.top()) + 5));
    EXPECT_EQ(canvas().hoveredBlockID(), b.id);
    // ...and leaving A keeps it.
    QTest::mouseMove(&canvas(), QPoint(100, int(frameA.bottom()) + 5));
    EXPECT_EQ(canvas().hoveredBlockID(), b.id);
    QTest::mouseMove(&canvas(), QPoint(100, int(frameB.bottom()) + 10));
    EXPECT_EQ(canvas().hoveredBlockID(), std::nullopt);

    view->setContent({a, b}, day, 3, HoverDetailMode::primaryMostUsed);
    EXPECT_EQ(canvas().hoverText(0), "Most-used: Editor (1h).");
    EXPECT_EQ(canvas().hoverText(1), "Most-used: Chat (1h).");
}

// A change confined to the last block repaints just its old and new places. A different hour range
// or number of blocks repaints everything, since more than one place may move.
TEST_F(DayTimelineViewTest, NewContentRepaintsOnlyTheBlocksThatChangedWhileTheHoursStay)
{
    // The paint events the canvas gets, joined.
    struct PaintRecorder : QObject
    {
        QRegion painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            // Returning false passes the event on, so the canvas still paints itself while being
            // recorded.
            return false;
        }
    } recorder;
    canvas().installEventFilter(&recorder);

    const TimelineDisplayBlock editor = block("org.editor", "Editor", at(9, 10), at(9, 40));
    const TimelineDisplayBlock mail = block("org.mail", "Mail", at(12), at(12, 20));
    // A copy keeps the id and the times, so the name is the only difference. The rows that call
    // block() again get a new id, and they too must repaint only the block's own place.
    TimelineDisplayBlock renamed = mail;
    renamed.primaryAppName = QStringLiteral("Post");
    struct Case
    {
        const char* name;
        QList<TimelineDisplayBlock> next;
        bool wholeCanvas;
    };
    const Case cases[] = {
        {"the last block grows a minute", {editor, block("org.mail", "Mail", at(12), at(12, 21))}, false},
        {"the last block shrinks", {editor, block("org.mail", "Mail", at(12), at(12, 5))}, false},
        {"the last block is renamed", {editor, renamed}, false},
        {"the hours grow", {editor, block("org.mail", "Mail", at(12), at(14, 10))}, true},
        {"a block comes", {editor, mail, block("org.chat", "Chat", at(12, 30), at(12, 40))}, true},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        recorder.painted = QRegion();
        // Each case starts again from the same two blocks. This paint has to be finished and
        // drained before the recorder is cleared, or its region would be counted towards the
        // change under test.
        view->setContent({editor, mail}, day, 1, HoverDetailMode::secondaryMostUsed);
        ASSERT_TRUE(test::runEventsUntil([&] { return !recorder.painted.isEmpty(); }));
        test::handlePendingEvents();
        // The old place must be read before the next setContent replaces it. Rounding outwards
        // takes in pixels that the frame covers only in part.
        const QRect before = canvas().blockFrame(1).toAlignedRect();
        const QRect untouched = canvas().blockFrame(0).toAlignedRect();
        recorder.painted = QRegion();

        view->setContent(change.next, day, 1, HoverDetailMode::secondaryMostUsed);
        ASSERT_TRUE(test::runEventsUntil([&] { return !recorder.painted.isEmpty(); }));
        test::handlePendingEvents();
        // Parts scrolled out of sight get no paint events, so the expected region is limited to
        // what is visible. The grown hours need 8 * 72 + 16 = 592 points in a 500-pixel view.
        const QRegion shown = canvas().visibleRegion();
        if (change.wholeCanvas) {
            EXPECT_TRUE((shown - recorder.painted).isEmpty());
            continue;
        }
        const QRect after = canvas().blockFrame(1).toAlignedRect();
        EXPECT_TRUE((QRegion(before.united(after)).intersected(shown) - recorder.painted).isEmpty())
            << "the block's old and new places are painted";
        EXPECT_FALSE(recorder.painted.intersects(untouched)) << "the block that stayed is not painted again";
    }
}

TEST_F(DayTimelineViewTest, TheHoverTooltipShowsAnAppNamedInMarkupAsWritten)
{
    // An application's name comes from its desktop entry, which any installed package writes.
    const QString markup = QStringLiteral(R"(<h1>BIG</h1><img src="file:///etc/hostname">)");
    view->setContent({block("org.markup", markup, at(9), at(10))}, day, 1, HoverDetailMode::primaryMostUsed);
    painted();
    const QPoint inside = canvas().blockFrame(0).center().toPoint();
    // The help event is built and sent by hand, so the tooltip appears at once without the pointer
    // having to rest there.
    QHelpEvent help(QEvent::ToolTip, inside, canvas().mapToGlobal(inside));
    QCoreApplication::sendEvent(&canvas(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(test::shownToolTipText(QToolTip::text()),
              QStringLiteral("Most-used: ") + markup + QStringLiteral(" (1h)."));
    // The tooltip belongs to the whole application and would otherwise stay up into later tests.
    QToolTip::hideText();
}

TEST_F(DayTimelineViewTest, TappingAnNSFWBlockExplainsWhereItsHistoryIsDeleted)
{
    view->setContent({block("org.editor", "Editor", at(9), at(10)), block(kNSFWIdentifier, "private", at(11), at(12))},
                     day, 1, HoverDetailMode::secondaryMostUsed);
    QTest::mouseClick(&canvas(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_FALSE(view->showsNSFWHistoryInfo());
    EXPECT_EQ(view->nsfwHistoryAlert(), nullptr);

    // The click is delivered synchronously, so the checks below run only because the view opens
    // the alert without waiting for it to be answered. A blocking dialog would hang here.
    QTest::mouseClick(&canvas(), Qt::LeftButton, {}, centreOf(1));
    ASSERT_TRUE(view->showsNSFWHistoryInfo());
    QMessageBox* alert = view->nsfwHistoryAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "NSFW history");
    // The title shows in the dialog too, not only in a title bar.
    EXPECT_EQ(alert->text(), "NSFW history");
    EXPECT_EQ(alert->informativeText(),
              "You can delete all past NSFW history in Settings \u2192 Privacy \u2192 Delete NSFW history.");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "OK");
    // Pressing the button must also clear the view's own record of the alert, not merely hide the
    // dialog.
    alert->buttons().first()->click();
    EXPECT_FALSE(view->showsNSFWHistoryInfo());
}

TEST_F(DayTimelineViewTest, ApplicationIconsAreAskedOncePerTargetNotOnEveryPaint)
{
    const auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
    // The workspace is shared by the whole process, so it is set before the view gets blocks to
    // ask about and taken away again at the end of the test.
    ApplicationIconCache::setSharedWorkspace(workspace);
    view->setContent({block("org.only.here", "Here", at(9), at(10)), block("org.only.here", "Here", at(10), at(11)),
                      block("web:   ", "blank", at(11), at(12)), block(kNSFWIdentifier, "private", at(12), at(13))},
                     day, 1, HoverDetailMode::secondaryMostUsed);
    // Two paints with two blocks of one target give four chances to ask, and exactly one question
    // is expected.
    painted();
    painted();
    // A blank website and NSFW use have no application to ask about.
    EXPECT_EQ(workspace->iconQuestions, QStringList({"org.only.here"}));
    ApplicationIconCache::setSharedWorkspace({});
}

TEST_F(DayTimelineViewTest, AWebsiteBlockAsksForItsTrimmedLowerCasedHostOnce)
{
    TimelineWebsiteIconStore& store = view->websiteIconStore();
    // A closed loopback port: the fetch fails at once and nothing leaves the machine.
    store.setEndpoint({QStringLiteral("http"), 9, QStringLiteral("127.0.0.1")});
    QStringList finished;
    // Connected before the content is set, so that a lookup that fails quickly is not missed.
    QObject::connect(&store, &TimelineWebsiteIconStore::lookupFinished,
                     [&](const QString& host, bool) { finished.append(host); });
    view->setContent(
        {block("web: News.EXAMPLE.com ", "news", at(9), at(10)), block("web:news.example.com", "news", at(10), at(11))},
        day, 1, HoverDetailMode::secondaryMostUsed);
    painted();
    EXPECT_TRUE(test::runEventsUntil([&] { return !finished.isEmpty(); }, 5000));
    // Painting again after the failure gives the view a chance to repeat the lookup. The list must
    // still hold one entry, as the failure is remembered under the trimmed, lower-cased host.
    painted();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, QStringList({"news.example.com"}));
    EXPECT_TRUE(store.lastFailedLookupAtByHost().contains("news.example.com"));
}

} // namespace
} // namespace vesper::ui
