// What the trends page shows of a snapshot, decided without widgets: the page's state and locked card, the summary
// cards with their comparisons and colours, the tiles, the daily chart's geometry, the heatmap's colours and
// opacity, the weekday rows, the movement columns and the friction lines.

#include "ui/trends/TrendsPageContent.h"

#include "ui/trends/TrendsPalette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesper::ui {
namespace {

namespace tp = trendspalette;

// A lifetime of 50,000 s lies above the minimum of 43,200 s (12 hours), so the sections are open
// by default. Tests overwrite just the fields they are about.
ProductivityTrendsSnapshot unlockedSnapshot()
{
    return {.lifetimeTrackedDuration = 50'000, .totalTrackedDuration = 10'000, .minimumTrackedDuration = 43'200};
}

// Uses the label as the id as well. The weekday tests reuse it with day names, since hours and
// weekdays share the same bucket type.
ProductivityTimeBucket hour(const QString& label, double productive, double neutral, double distracting, int days)
{
    return {.id = label,
            .label = label,
            .productiveDuration = productive,
            .neutralDuration = neutral,
            .distractingDuration = distracting,
            .sampleDayCount = days};
}

// Each index adds exactly 86,400 s to the first noon, so index 0 is Mar 1 and index 9 is Mar 10.
// The expected date labels below rely on this.
ProductivityDayBucket day(int index, double productive, double neutral = 0, double distracting = 0)
{
    // Days from 1 March 2025, noon UTC.
    return {.id = QString::number(index),
            .date = Date(1'740'830'400 + index * 86'400.0),
            .productiveDuration = productive,
            .neutralDuration = neutral,
            .distractingDuration = distracting};
}

// The change is not stored; the code under test derives it from the current and previous
// durations, and its sign decides whether the target gained or lost.
ProductivityTargetMovement movement(const QString& title, double current, double previous,
                                    ProductivityTarget::Kind kind = ProductivityTarget::Kind::app)
{
    return {.identifier = title.toLower(),
            .kind = kind,
            .title = title,
            .currentDuration = current,
            .previousDuration = previous};
}

TEST(TrendsPageContent, ThePageIsLoadingLockedOrOpenBySnapshot)
{
    EXPECT_EQ(trendsPageState(std::nullopt), TrendsPageState::loading);
    ProductivityTrendsSnapshot snapshot = unlockedSnapshot();
    // One second short of the 43,200 s minimum. Together with the exact value below it fixes the
    // comparison: reaching the minimum is enough to unlock.
    snapshot.lifetimeTrackedDuration = 43'199;
    EXPECT_EQ(trendsPageState(snapshot), TrendsPageState::locked);
    snapshot.lifetimeTrackedDuration = 43'200;
    // Open also when the chosen range itself holds no time.
    snapshot.totalTrackedDuration = 0;
    EXPECT_EQ(trendsPageState(snapshot), TrendsPageState::sections);
}

TEST(TrendsPageContent, TheLockedCardNamesTheTimeLeftAndFillsItsBarByTheLifetime)
{
    ProductivityTrendsSnapshot snapshot = unlockedSnapshot();
    // 41,400 s is 11.5 hours. Against the minimum of 43,200 s that leaves 1,800 s, shown as 30m,
    // and fills 41,400 / 43,200 = 23/24 of the bar.
    snapshot.lifetimeTrackedDuration = 41'400;
    const LockedContent content = lockedContent(snapshot);
    EXPECT_EQ(content.headline, "Trends unlock after 12 hours of tracked usage.");
    EXPECT_EQ(content.detail, "Keep Vesperan running for 30m more to start productivity trends.");
    EXPECT_DOUBLE_EQ(content.progress, 23.0 / 24.0);
}

TEST(TrendsPageContent, ThePillShowsThePeriodsTotalNotTheLifetime)
{
    ProductivityTrendsSnapshot snapshot = unlockedSnapshot();
    // 12,000 s, chosen to differ from the helper's lifetime of 50,000 s, so that reading the wrong
    // field would change the text.
    snapshot.totalTrackedDuration = 3 * 3600 + 20 * 60;
    EXPECT_EQ(trackedPillText(snapshot), "Tracked 3h 20m");
}

// One set of period figures with the first three summary cards expected from it. The fourth card
// depends on the hour buckets and has its own test.
struct CardCase
{
    const char* name;
    double productive;
    double distracting;
    // Denominator of the productive percentage. It may exceed productive plus distracting, the
    // rest being time that is neither: 3600 of 7200 gives 50% although 1800 is distracting.
    double total;
    // An absent period and a period whose totals are all zero are different inputs: only the first
    // removes the comparison from the percentage card.
    std::optional<ProductivityPeriodTotals> previous;
    SummaryCard productiveCard;
    SummaryCard distractingCard;
    SummaryCard shareCard;
};

TEST(TrendsPageContent, TheComparisonCardsFollowThePreviousPeriod)
{
    const QString none = "No previous data";
    // In the second case 299 s is too little to compare productive time with, but the share is
    // still compared: 299 / 7200 is 4.15%, and 50 less that rounds to +46. In the third, 3600
    // against 3590 reads as "About the same", yet the colour follows the raw sign, while an
    // exactly equal value stays secondary. Colours follow what is desirable, so a fall in
    // distracting time takes the productive colour and a rise the distracting one.
    const CardCase cases[] = {
        {"no previous period",
         3600,
         1800,
         7200,
         std::nullopt,
         {"Productive time", "1h", none, tp::kSecondaryText},
         {"Distracting time", "30m", none, tp::kSecondaryText},
         {"Productive percentage", "50%", none, tp::kSecondaryText}},
        {"previous under 300 s",
         3600,
         1800,
         7200,
         ProductivityPeriodTotals{.trackedDuration = 7200, .productiveDuration = 299, .distractingDuration = 3600},
         {"Productive time", "1h", none, tp::kSecondaryText},
         {"Distracting time", "30m", "Decreased 50%", tp::kProductive},
         {"Productive percentage", "50%", "+46 percentage points", tp::kProductive}},
        {"a change too small to read is still coloured",
         3600,
         1800,
         7200,
         ProductivityPeriodTotals{.trackedDuration = 7200, .productiveDuration = 3590, .distractingDuration = 1800},
         {"Productive time", "1h", "About the same", tp::kProductive},
         {"Distracting time", "30m", "About the same", tp::kSecondaryText},
         {"Productive percentage", "50%", "About the same", tp::kProductive}},
        {"a previous period without time compares the share with 0",
         2880,
         3600,
         7200,
         ProductivityPeriodTotals{.trackedDuration = 0, .productiveDuration = 0, .distractingDuration = 0},
         {"Productive time", "48m", none, tp::kSecondaryText},
         {"Distracting time", "1h", none, tp::kSecondaryText},
         {"Productive percentage", "40%", "+40 percentage points", tp::kProductive}},
        {"rises and falls",
         4 * 3600,
         3 * 3600,
         10 * 3600,
         ProductivityPeriodTotals{
             .trackedDuration = 10 * 3600, .productiveDuration = 5 * 3600, .distractingDuration = 2 * 3600},
         {"Productive time", "4h", "Decreased 20%", tp::kDistracting},
         {"Distracting time", "3h", "Increased 50%", tp::kDistracting},
         {"Productive percentage", "40%", "\u221210 percentage points", tp::kDistracting}},
    };
    for (const CardCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProductivityTrendsSnapshot snapshot = unlockedSnapshot();
        snapshot.productiveDuration = testCase.productive;
        snapshot.distractingDuration = testCase.distracting;
        snapshot.totalTrackedDuration = testCase.total;
        snapshot.previousPeriodTotals = testCase.previous;
        const QList<SummaryCard> cards = summaryCards(snapshot);
        // The cards are read by position below, so their order is part of what is checked, and a
        // shorter list must stop here before it is indexed.
        ASSERT_EQ(cards.size(), 4);
        EXPECT_EQ(cards[0], testCase.productiveCard);
        EXPECT_EQ(cards[1], testCase.distractingCard);
        EXPECT_EQ(cards[2], testCase.shareCard);
    }
}

TEST(TrendsPageContent, BestFocusTimeTakesTheMostProductiveQualifyingHour)
{
    ProductivityTrendsSnapshot snapshot = unlockedSnapshot();
    // 8:00 AM is entirely productive but was sampled on just 2 days. 9:00 AM has the same 7,200 s
    // over 3 days and wins with 3600 / 7200 = 50%: an hour must qualify before its share counts.
    snapshot.hourBuckets = {hour("8:00 AM", 7200, 0, 0, 2), hour("9:00 AM", 3600, 3600, 0, 3)};
    EXPECT_EQ(summaryCards(snapshot)[3], (SummaryCard{"Best focus time", "9:00 AM", "50% productive", tp::kAccent}));

    // Each hour now fails: 8:00 AM has 5 days but only 7,000 s, and 9:00 AM has 2 days and 6,600
    // s. Enough days cannot make up for too little time, so the card falls back to its no-data
    // text and colour.
    snapshot.hourBuckets = {hour("8:00 AM", 7000, 0, 0, 5), hour("9:00 AM", 3600, 3000, 0, 2)};
    EXPECT_EQ(summaryCards(snapshot)[3],
              (SummaryCard{"Best focus time", "Not enough data", "No previous data", tp::kSecondaryText}));
}

TEST(TrendsPageContent, TheProductiveShareOfAnHourIsRoundedHalfAwayFromZero)
{
    EXPECT_EQ(productiveShareText(hour("x", 1, 0, 1, 3)), "50% productive");
    EXPECT_EQ(productiveShareText(hour("x", 2, 1, 0, 3)), "67% productive");
    // 1 of 200 is exactly 0.5%, the halfway case, and must go up to 1. Rounding halves to even
    // would give 0.
    EXPECT_EQ(productiveShareText(hour("x", 1, 199, 0, 3)), "1% productive");
    // An hour without any time has a total of 0 and must read 0% instead of dividing by it.
    EXPECT_EQ(productiveShareText(hour("x", 0, 0, 0, 3)), "0% productive");
}

TEST(TrendsPageContent, RoutineTilesReadNotEnoughDataWithoutTrackedDays)
{
    // Only the schedule variation is given. A variation of 0 counts as a real value and reads as
    // consistent, while the tiles that lack days or times say that data is missing.
    const QList<InsightTile> tiles = routineTiles({.scheduleVariationMinutes = 0});
    const QList<InsightTile> expected{{"Typical first activity", "Not enough data"},
                                      {"Typical last activity", "Not enough data"},
                                      {"Late-night usage", "Not enough data"},
                                      {"Morning starts", "Not enough data"},
                                      {"Schedule consistency", "Consistent · usually within ±0m"}};
    EXPECT_EQ(tiles, expected);

    // Times of day are minutes since midnight: 75 is 1:15 AM and 1320 is 22 hours, 10:00 PM.
    // Late-night use is in seconds, 4800 being 1h 20m. Mornings are a share of the evaluated ones,
    // 2 of 3 giving 67%. The variation stays in minutes even past an hour, hence 61m.
    const QList<InsightTile> filled = routineTiles({.trackedDayCount = 12,
                                                    .typicalFirstActivityMinuteOfDay = 75,
                                                    .typicalLastActivityMinuteOfDay = 1320,
                                                    .scheduleVariationMinutes = 61,
                                                    .lateNightDayCount = 3,
                                                    .lateNightDuration = 4800,
                                                    .productiveMorningCount = 2,
                                                    .distractingMorningCount = 1,
                                                    .evaluatedMorningCount = 3});
    EXPECT_EQ(filled[0].value, "1:15 AM");
    EXPECT_EQ(filled[1].value, "10:00 PM");
    EXPECT_EQ(filled[2].value, "3 of 12 days · 1h 20m");
    EXPECT_EQ(filled[3].value, "Productive 67%");
    EXPECT_EQ(filled[4].value, "Variable · usually within ±61m");
}

TEST(TrendsPageContent, FocusTilesNeedAMinuteOfStreak)
{
    // 59 s is one second below the shortest streak that is shown; 60 s further down becomes "1m".
    // The counts have no such missing state, so zero is displayed as a number.
    const QList<InsightTile> short_ = focusTiles({.longestProductiveStreak = 59, .longestDistractingStreak = 0});
    const QList<InsightTile> expected{{"Longest productive streak", "Not enough data"},
                                      {"Long focus streaks", "0 over 30m"},
                                      {"Longest distraction", "Not enough data"},
                                      {"Long distractions", "0 over 20m"}};
    EXPECT_EQ(short_, expected);
    const QList<InsightTile> long_ = focusTiles({.longestProductiveStreak = 60,
                                                 .longProductiveStreakCount = 2,
                                                 .longestDistractingStreak = 5400,
                                                 .longDistractingStreakCount = 1});
    EXPECT_EQ(long_[0].value, "1m");
    EXPECT_EQ(long_[1].value, "2 over 30m");
    EXPECT_EQ(long_[2].value, "1h 30m");
    EXPECT_EQ(long_[3].value, "1 over 20m");
}

TEST(TrendsPageContent, ANarrowChartStillShowsSevenDaysOfFivePoints)
{
    QList<ProductivityDayBucket> days;
    for (int i = 0; i < 10; ++i)
        days.append(day(i, 600 * (i + 1)));
    // Seven bars of 5 points with 4-point gaps need 7 * 9 - 4 = 59 points, more than the 40
    // offered. The minimum bar count and width win over the available width, so the layout may be
    // wider than asked for.
    const DailyChartLayout layout = dailyChartLayout(days, 40);
    ASSERT_EQ(layout.bars.size(), 7);
    for (const DailyChartLayout::Bar& bar : layout.bars)
        EXPECT_DOUBLE_EQ(bar.width, 5);
    // The last seven days, the busiest at full height.
    EXPECT_EQ(layout.bars.last().tooltip,
              "Mar 10, 2025: 1h 40m tracked — 1h 40m productive, 0m neutral, 0m distracting");
    EXPECT_DOUBLE_EQ(layout.bars.last().height, kDailyBarAreaHeight);
    // A bar width of 5 plus the gap of 4 puts the second bar at 9.
    EXPECT_DOUBLE_EQ(layout.bars[1].x, 9);
}

TEST(TrendsPageContent, ThirtyDaysAreLabelledEveryFifthDayAndOnTheLast)
{
    QList<ProductivityDayBucket> days;
    for (int i = 0; i < 30; ++i)
        days.append(day(i, 3600));
    // Thirty bars of 18 points at a pitch of 22, less the gap after the last one: 656 points,
    // exactly enough to show all of them.
    const double width = 30 * 22 - 4;
    const DailyChartLayout layout = dailyChartLayout(days, width);
    ASSERT_EQ(layout.bars.size(), 30);
    QList<double> positions;
    QStringList texts;
    for (const DailyChartLayout::DateLabel& label : layout.labels) {
        positions.append(label.x);
        texts.append(label.text);
    }
    // Indexes 0, 5, 10 and so on to 25 follow the stride. Index 29 is not on it and is added so
    // that the end of the range is always dated.
    EXPECT_EQ(texts, (QStringList{"Mar 1", "Mar 6", "Mar 11", "Mar 16", "Mar 21", "Mar 26", "Mar 30"}));
    // The last label is kept inside the chart.
    EXPECT_DOUBLE_EQ(positions.last(), width - 34);
    // Index 5 at a pitch of 22 is 110, the left edge of its own bar. The last label would start at
    // 29 * 22 = 638 but is pulled back to 656 - 34 = 622.
    EXPECT_DOUBLE_EQ(positions[1], 5 * 22);
}

TEST(TrendsPageContent, AStrideLabelTooCloseToTheLastDaysGivesWay)
{
    QList<ProductivityDayBucket> days;
    for (int i = 0; i < 22; ++i)
        days.append(day(i, 3600));
    // 22 days of 18 points: a stride of 4, and the label of day 20 would touch that of day 21.
    const DailyChartLayout layout = dailyChartLayout(days, 22 * 22 - 4);
    QStringList texts;
    for (const DailyChartLayout::DateLabel& label : layout.labels)
        texts.append(label.text);
    // The stride gives indexes 0, 4, 8, 12, 16 and 20. Index 20, Mar 21, is missing from the list
    // because the last day, Mar 22, takes precedence over a stride label beside it.
    EXPECT_EQ(texts, (QStringList{"Mar 1", "Mar 5", "Mar 9", "Mar 13", "Mar 17", "Mar 22"}));
}

TEST(TrendsPageContent, BarsScaleToTheBusiestDayWithAFloorOfTwoPoints)
{
    // The busiest day has 10 hours. 30 s of that would be under a tenth of a point, so it is
    // raised to 2 to stay visible, while a day with no time remains at 0 and gets no such floor.
    const DailyChartLayout layout =
        dailyChartLayout({day(0, 30), day(1, 0), day(2, 4 * 3600, 4 * 3600, 2 * 3600)}, 300);
    ASSERT_EQ(layout.bars.size(), 3);
    EXPECT_DOUBLE_EQ(layout.bars[0].height, 2);
    EXPECT_DOUBLE_EQ(layout.bars[1].height, 0);
    const DailyChartLayout::Bar& busiest = layout.bars[2];
    EXPECT_DOUBLE_EQ(busiest.height, 112);
    // Segments split the bar by share of the day: 2 of 10 hours gives 112 * 0.2 = 22.4, and 4 of
    // 10 hours gives 44.8. The three add up to the full height.
    EXPECT_DOUBLE_EQ(busiest.distractingHeight, 22.4);
    EXPECT_DOUBLE_EQ(busiest.neutralHeight, 44.8);
    EXPECT_DOUBLE_EQ(busiest.productiveHeight, 44.8);
}

TEST(TrendsPageContent, TheEmptyMessageLooksAtAllDaysAndTheBarsAtTheShownOnes)
{
    EXPECT_FALSE(hasDailyActivity({}));
    EXPECT_FALSE(hasDailyActivity({day(0, 0), day(1, 0)}));
    // Only the oldest of twenty days has time, and a 40-point chart shows the last seven. There is
    // activity, so the empty message stays away, though every visible bar is flat.
    QList<ProductivityDayBucket> days{day(0, 3600)};
    for (int i = 1; i < 20; ++i)
        days.append(day(i, 0));
    EXPECT_TRUE(hasDailyActivity(days));
    const DailyChartLayout layout = dailyChartLayout(days, 40);
    ASSERT_EQ(layout.bars.size(), 7);
    // The largest shown total is 0, so the heights must come out as 0 and not as the result of a
    // division by zero.
    for (const DailyChartLayout::Bar& bar : layout.bars)
        EXPECT_DOUBLE_EQ(bar.height, 0);
}

TEST(TrendsPageContent, HeatmapCellsTakeTheLeadingLabelsColourAndTheirOpacityByValue)
{
    // Wraps the cell in an optional so that the table can hold present and absent cells alike.
    // Weekday and hour are left out because the look depends on the durations alone.
    const auto cell = [](double productive, double neutral, double distracting) {
        return std::optional<ProductivityHeatmapCell>(ProductivityHeatmapCell{
            .productiveDuration = productive, .neutralDuration = neutral, .distractingDuration = distracting});
    };
    const struct
    {
        const char* name;
        std::optional<ProductivityHeatmapCell> cell;
        double maxTotal;
        QColor color;
        // The expected values fit 0.25 + 0.75 * total / maximum: 100 of 500 gives 0.4, 100 of 400
        // gives 0.4375, and a full cell gives 1. A maximum of 0 leaves the base of 0.25. Cells
        // without time bypass this and take a fixed 0.45 with the track colour, whether the cell
        // is absent or merely empty.
        double opacity;
    } cases[] = {
        {"no cell", std::nullopt, 100, tp::kTrack, 0.45},
        {"no time", cell(0, 0, 0), 100, tp::kTrack, 0.45},
        {"half productive, 40% distracting", cell(50, 10, 40), 100, tp::kProductive, 1.0},
        {"no share leads with 40%", cell(35, 35, 30), 500, tp::kNeutral, 0.4},
        {"distracting leads", cell(10, 40, 50), 400, tp::kDistracting, 0.4375},
        {"no largest cell", cell(10, 0, 0), 0, tp::kProductive, 0.25},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const HeatmapCellLook look = heatmapCellLook(testCase.cell, testCase.maxTotal);
        EXPECT_EQ(look.color, testCase.color);
        EXPECT_DOUBLE_EQ(look.opacity, testCase.opacity);
    }
    EXPECT_EQ(heatmapCellLook(std::nullopt, 100).tooltip, "No tracked activity");
    // The tooltip names the productive and distracting shares but not the neutral one, so the two
    // need not add up to 100%: here a quarter of the 4h is neutral.
    EXPECT_EQ(heatmapCellLook(cell(3 * 3600, 3600, 0), 4 * 3600).tooltip,
              "Average 4h tracked · 75% productive · 0% distracting");
}

TEST(TrendsPageContent, HeatmapCellsAreFoundByWeekdayAndHour)
{
    // Two cells share weekday 1 and hour 9 to show that the first match in list order is returned,
    // and that duplicates are neither summed nor replaced by the later one.
    const QList<ProductivityHeatmapCell> cells{{.weekdayIndex = 1, .hour = 9, .productiveDuration = 10},
                                               {.weekdayIndex = 1, .hour = 9, .productiveDuration = 20},
                                               {.weekdayIndex = 2, .hour = 9, .neutralDuration = 60}};
    ASSERT_TRUE(heatmapCell(cells, 1, 9));
    EXPECT_DOUBLE_EQ(heatmapCell(cells, 1, 9)->productiveDuration, 10);
    // The same numbers swapped find nothing, which guards the order of the arguments: weekday
    // first, then hour.
    EXPECT_FALSE(heatmapCell(cells, 9, 1));
    // The largest total comes from a cell with only neutral time, so every label counts towards
    // it. An empty list gives 0, the maximum that the cell look above has to cope with.
    EXPECT_DOUBLE_EQ(largestCellTotal(cells), 60);
    EXPECT_DOUBLE_EQ(largestCellTotal({}), 0);
}

TEST(TrendsPageContent, WeekdayRowsFillTheirTrackByTheBusiestDay)
{
    const QList<ProductivityTimeBucket> buckets{hour("Mon", 3600, 1800, 1800, 1), hour("Tue", 0, 0, 0, 0),
                                                hour("Wed", 1800, 0, 0, 1)};
    const double largest = largestWeekdayTotal(buckets);
    EXPECT_DOUBLE_EQ(largest, 7200);
    const WeekdayRowLook busiest = weekdayRowLook(buckets[0], largest);
    EXPECT_EQ(busiest.value, "2h");
    EXPECT_DOUBLE_EQ(busiest.fraction, 1);
    // Segment widths are parts of the whole track: 3600 / 7200 = 0.5. For Wednesday, below, the
    // productive width is 1800 / 7200 = 0.25 even though all of its time is productive, so they
    // are not parts of the filled piece.
    EXPECT_DOUBLE_EQ(busiest.productiveWidth, 0.5);
    EXPECT_DOUBLE_EQ(busiest.neutralWidth + busiest.distractingWidth, 0.5);
    const WeekdayRowLook empty = weekdayRowLook(buckets[1], largest);
    // A weekday without time shows a dash instead of "0m", and nothing of its track is filled.
    EXPECT_EQ(empty.value, "\u2014");
    EXPECT_DOUBLE_EQ(empty.fraction + empty.productiveWidth + empty.neutralWidth + empty.distractingWidth, 0);
    EXPECT_DOUBLE_EQ(weekdayRowLook(buckets[2], largest).productiveWidth, 0.25);
    // With no busiest day to compare with, the fraction is 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(weekdayRowLook(buckets[2], 0).fraction, 0);
}

TEST(TrendsPageContent, MovementsSplitIntoTheFirstFiveGainsAndLosses)
{
    QList<ProductivityTargetMovement> movements;
    // The gains shrink from 9,000 s in steps of 100 s, so list order and order of size agree, and
    // the first five are Gain 0 to Gain 4.
    for (int i = 0; i < 9; ++i)
        movements.append(movement(QString("Gain %1").arg(i), 10'000 - i * 100, 1000));
    // The loss sits between Gain 2 and Gain 3, so the split has to skip over it and still collect
    // five gains. The unchanged target at the end must not be counted as a loss.
    movements.insert(3, movement("Loss", 1000, 5000));
    movements.append(movement("Same", 2000, 2000));
    const MovementSplit split = splitMovements(movements);
    ASSERT_EQ(split.increased.size(), 5);
    EXPECT_EQ(split.increased.first().title, "Gain 0");
    EXPECT_EQ(split.increased.last().title, "Gain 4");
    ASSERT_EQ(split.decreased.size(), 1);
    EXPECT_EQ(split.decreased.first().title, "Loss");

    // One side may be empty without affecting the other: both losses are kept.
    const MovementSplit onlyLosses = splitMovements({movement("A", 10, 4000), movement("B", 10, 900)});
    EXPECT_TRUE(onlyLosses.increased.isEmpty());
    EXPECT_EQ(onlyLosses.decreased.size(), 2);
}

TEST(TrendsPageContent, AMovementRowIsColouredByItsDirectionOnly)
{
    // The flag says which column the row belongs to: true for increased, false for decreased. More
    // use takes the distracting colour whatever the target is, as a movement carries no
    // productivity label. The change is 3h 15m less 2h.
    const MovementRowLook gain = movementRowLook(
        movement("news.example", 3 * 3600 + 15 * 60, 2 * 3600, ProductivityTarget::Kind::website), true);
    EXPECT_EQ(gain.iconName, "globe");
    EXPECT_EQ(gain.changeText, "+1h 15m");
    EXPECT_EQ(gain.changeColor, tp::kDistracting);
    // 20 minutes against 50 is a change of minus 30. The text shows the size with a true minus
    // sign (U+2212), not a hyphen, and less use takes the productive colour.
    const MovementRowLook loss = movementRowLook(movement("Editor", 20 * 60, 50 * 60), false);
    EXPECT_EQ(loss.iconName, "app-fill");
    EXPECT_EQ(loss.changeText, "\u221230m");
    EXPECT_EQ(loss.changeColor, tp::kProductive);
}

TEST(TrendsPageContent, FrictionCountsShowOnlyWhatHappened)
{
    // Lines appear in a fixed order: disables, daily peak, deletions. The peak comes with the
    // disables and is absent when there are none. Deletions switch between singular and plural,
    // and an insight with nothing in it gives an empty list, not lines with zeros.
    const struct
    {
        BlockFrictionInsight insight;
        QStringList lines;
    } cases[] = {
        {{.disableCount = 1, .peakDailyDisableCount = 1, .activeDeletionCount = 2},
         {"1 disables", "Peak 1/day", "2 active deletions"}},
        {{.activeDeletionCount = 1}, {"1 active deletion"}},
        {{.disableCount = 4, .peakDailyDisableCount = 2}, {"4 disables", "Peak 2/day"}},
        {{}, {}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(frictionCountLines(testCase.insight), testCase.lines);
}

} // namespace
} // namespace vesper::ui
