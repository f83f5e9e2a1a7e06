/*
 * Pins the exact wording the trends code gives for numbers: changes, routines, hour and day labels
 * and heatmap cells, along with the choice of the best hour and the starting state of the view
 * frame. The tables call the function under test while they are being built, so the loops after
 * them merely compare results and name the failing case. The inputs sit on or close to the limits
 * where the wording changes. Durations are in seconds, shares run from 0 to 1, and the tests share
 * no state.
 */
#include "trends/TrendsTexts.h"

#include "TrendsTestSupport.h"
#include "support/ShortTimeText.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;

namespace {

// The first argument is the current value, the second the one it is compared with. A previous
// duration of 299 s gives no text while 300 s does, so five minutes itself is enough. 302 against
// 300 is a rise of 0.67%, which stays under one percent, and 1125 against 1000 is 12.5%, which
// rounds up to 13.
TEST(TrendsTexts, ChangesOfDurationAndShare)
{
    struct Case
    {
        const char* name;
        // Both sides are optional so that no text at all stays distinct from an empty text.
        std::optional<QString> text;
        std::optional<QString> expected;
    } cases[] = {
        {"no previous period", durationChangeText(600, std::nullopt), std::nullopt},
        {"previous under five minutes", durationChangeText(600, 299), std::nullopt},
        {"under one percent", durationChangeText(302, 300), QStringLiteral("About the same")},
        {"doubled", durationChangeText(600, 300), QStringLiteral("Increased 100%")},
        {"a quarter more, rounded", durationChangeText(1254, 1000), QStringLiteral("Increased 25%")},
        {"half away from zero", durationChangeText(1125, 1000), QStringLiteral("Increased 13%")},
        {"down", durationChangeText(900, 1000), QStringLiteral("Decreased 10%")},
        {"no previous share", shareChangeText(0.4, std::nullopt), std::nullopt},
        {"0.4 points", shareChangeText(0.404, 0.40), QStringLiteral("About the same")},
        {"up five", shareChangeText(0.45, 0.40), QStringLiteral("+5 percentage points")},
        {"down five", shareChangeText(0.35, 0.40), QStringLiteral("\u22125 percentage points")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

// The limits for consistency belong to the better class: 30 is still consistent, 60 still somewhat
// consistent. Morning percentages are taken of the evaluated mornings, not of the productive and
// distracting ones together: 3 productive, 1 distracting and 5 evaluated give 3 / 5 = 60%, where 3
// / 4 would give 75%. Two evaluated mornings are too few even when both were productive.
TEST(TrendsTexts, RoutineTexts)
{
    using Routine = ProductivityRoutineInsights;
    struct Case
    {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"no variation", routineConsistencyText(std::nullopt), QStringLiteral("Not enough data")},
        {"25", routineConsistencyText(25), QStringLiteral("Consistent · usually within ±25m")},
        {"30", routineConsistencyText(30), QStringLiteral("Consistent · usually within ±30m")},
        {"31", routineConsistencyText(31), QStringLiteral("Somewhat consistent · usually within ±31m")},
        {"60", routineConsistencyText(60), QStringLiteral("Somewhat consistent · usually within ±60m")},
        {"61", routineConsistencyText(61), QStringLiteral("Variable · usually within ±61m")},
        {"no days", lateNightText(Routine{}), QStringLiteral("Not enough data")},
        {"no late nights", lateNightText(Routine{.trackedDayCount = 4}), QStringLiteral("None after midnight")},
        {"late nights", lateNightText(Routine{.trackedDayCount = 7, .lateNightDayCount = 3, .lateNightDuration = 4800}),
         QStringLiteral("3 of 7 days · 1h 20m")},
        {"two mornings", morningStartsText(Routine{.productiveMorningCount = 2, .evaluatedMorningCount = 2}),
         QStringLiteral("Not enough data")},
        {"even mornings",
         morningStartsText(
             Routine{.productiveMorningCount = 2, .distractingMorningCount = 2, .evaluatedMorningCount = 5}),
         QStringLiteral("Evenly mixed")},
        {"productive mornings",
         morningStartsText(
             Routine{.productiveMorningCount = 3, .distractingMorningCount = 1, .evaluatedMorningCount = 5}),
         QStringLiteral("Productive 60%")},
        {"distracting mornings",
         morningStartsText(
             Routine{.productiveMorningCount = 1, .distractingMorningCount = 3, .evaluatedMorningCount = 4}),
         QStringLiteral("Distracting 75%")},
        {"no minute", minuteOfDayText(std::nullopt), QStringLiteral("Not enough data")},
        {"9:05", minuteOfDayText(545), test::shortTimeText(9, 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
    // The table takes its expected time from a helper, so this checks the digits on their own: 545
    // = 9 * 60 + 5. Whatever follows the minutes is left open.
    EXPECT_TRUE(minuteOfDayText(545).startsWith(QStringLiteral("9:05"))) << qPrintable(minuteOfDayText(545));
}

TEST(TrendsTexts, HourLabelsAndTheHeatmapLine)
{
    // The index is the hour of the day. Midnight and noon are the special cases, shown as 12a and
    // 12p rather than 0a and 0p.
    const QString expected[] = {
        QStringLiteral("12a"), QStringLiteral("1a"),  QStringLiteral("2a"),  QStringLiteral("3a"), QStringLiteral("4a"),
        QStringLiteral("5a"),  QStringLiteral("6a"),  QStringLiteral("7a"),  QStringLiteral("8a"), QStringLiteral("9a"),
        QStringLiteral("10a"), QStringLiteral("11a"), QStringLiteral("12p"), QStringLiteral("1p"), QStringLiteral("2p"),
        QStringLiteral("3p"),  QStringLiteral("4p"),  QStringLiteral("5p"),  QStringLiteral("6p"), QStringLiteral("7p"),
        QStringLiteral("8p"),  QStringLiteral("9p"),  QStringLiteral("10p"), QStringLiteral("11p")};
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_EQ(hourLabel(hour), expected[hour]) << hour;

    EXPECT_EQ(heatmapCellSummaryText(std::nullopt), QStringLiteral("No tracked activity"));
    // A cell that has an hour but no durations reads the same as no cell, so no percentage is
    // formed from a total of zero.
    EXPECT_EQ(heatmapCellSummaryText(ProductivityHeatmapCell{.hour = 3}), QStringLiteral("No tracked activity"));
    // Neutral time counts towards the total: 3 h + 1 h = 4 h, of which 3 h are 75%.
    EXPECT_EQ(heatmapCellSummaryText(ProductivityHeatmapCell{.productiveDuration = 3 * 3600, .neutralDuration = 3600}),
              QStringLiteral("Average 4h tracked · 75% productive · 0% distracting"));
    // The total is 600 s, or 10m. 100 / 600 = 16.7% and 400 / 600 = 66.7%, so both shares are
    // rounded to the nearest percent, not cut off.
    EXPECT_EQ(heatmapCellSummaryText(ProductivityHeatmapCell{
                  .productiveDuration = 100, .neutralDuration = 100, .distractingDuration = 400}),
              QStringLiteral("Average 10m tracked · 17% productive · 67% distracting"));
}

TEST(TrendsTexts, DaysOfTheDailyChart)
{
    // The total in the summary is the sum of the three parts, 3600 + 1200 + 0 = 4800 s = 1h 20m. A
    // part of zero is still listed, as 0m.
    const ProductivityDayBucket bucket{.id = QStringLiteral("2024-03-05"),
                                       .date = test::utcAt(2024, 3, 5, 4),
                                       .productiveDuration = 3600,
                                       .neutralDuration = 1200,
                                       .distractingDuration = 0};
    EXPECT_EQ(dayBucketSummaryText(bucket),
              QStringLiteral("Mar 5, 2024: 1h 20m tracked \u2014 1h productive, 20m neutral, 0m distracting"));
    EXPECT_EQ(shortDayText(bucket.date), QStringLiteral("Mar 5"));
}

TEST(TrendsTexts, TheBestHourIsTheMostProductiveWellSampledOne)
{
    // The other time is entered as neutral, so the productive share is productive / (productive +
    // other). The id carries the hour, which is how the table names the expected winner.
    const auto hour = [](int h, double productive, double other, int days) {
        return ProductivityTimeBucket{.id = QStringLiteral("hour-%1").arg(h),
                                      .productiveDuration = productive,
                                      .neutralDuration = other,
                                      .sampleDayCount = days};
    };
    // An hour has to pass on tracked time and on sample days before its share counts: 7000 s over
    // five days is too little, 8000 s over three days is enough, and 9000 s over two days is not.
    // Shares of 4000 / 8000 and 5000 / 10000 are equal, so the larger productive time wins. In a
    // full tie the earlier entry stays, even though the later one has more sample days.
    struct Case
    {
        const char* name;
        QList<ProductivityTimeBucket> buckets;
        std::optional<QString> best;
    } cases[] = {
        {"none qualifies", {hour(9, 7000, 0, 5), hour(10, 9000, 0, 2)}, std::nullopt},
        {"two sample days are not enough", {hour(9, 4000, 4000, 3), hour(10, 9000, 0, 2)}, QStringLiteral("hour-9")},
        {"larger share", {hour(9, 4000, 4000, 3), hour(10, 6000, 2000, 3)}, QStringLiteral("hour-10")},
        {"equal shares: more productive time",
         {hour(9, 4000, 4000, 3), hour(10, 5000, 5000, 3)},
         QStringLiteral("hour-10")},
        {"full tie: the first", {hour(9, 4000, 4000, 3), hour(10, 4000, 4000, 4)}, QStringLiteral("hour-9")},
    };
    for (const Case& c : cases) {
        const std::optional<ProductivityTimeBucket> best = bestTimeBucket(c.buckets);
        // Comparing optional ids covers both outcomes in one check: no hour found, and the wrong
        // hour found.
        EXPECT_EQ(best ? std::optional(best->id) : std::nullopt, c.best) << c.name;
    }
}

TEST(TrendsTexts, TheFrameStartsClosedWithFourAndTwoColumns)
{
    TrendsViewFrame frame;
    EXPECT_FALSE(frame.showingLabelManager);
    EXPECT_FALSE(frame.isAutoLabeling);
    EXPECT_FALSE(frame.autoLabelingStatus);
    EXPECT_FALSE(frame.lastAutoLabelFingerprint);
    // The grids are compared whole, so the number of columns and the values of each column are
    // both fixed here.
    EXPECT_EQ(frame.summaryColumns, QList<GridColumn>(4, GridColumn{10, 10}));
    EXPECT_EQ(frame.insightColumns, QList<GridColumn>(2, GridColumn{10, 10}));
    frame.showLabelManager();
    EXPECT_TRUE(frame.showingLabelManager);
    frame.setShowingLabelManager(false);
    EXPECT_FALSE(frame.showingLabelManager);
}

} // namespace
