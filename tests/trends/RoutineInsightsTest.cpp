/*
 * Checks the routine and focus figures drawn from usage: medians, usual first and last activity,
 * late nights, mornings and unbroken streaks. Sessions pass through routineOf, which runs the
 * whole period analysis, while the streak test hands labelled spans straight to makeFocusInsights.
 * Usage days run from 04:00 to 04:00, so activity soon after midnight counts towards the day
 * before. Durations are in seconds, typical times in minutes after midnight.
 */
#include "trends/RoutineInsights.h"

#include "TrendsTestSupport.h"
#include "trends/PeriodAnalysis.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;
using Label = ProductivityLabel;

namespace {

constexpr double kMinute = 60;
const QString kWork = QStringLiteral("work.app");
const QString kPlay = QStringLiteral("play.app");
// Has no entry in kLabels, so its time counts as neutral.
const QString kOther = QStringLiteral("other.app");
const QHash<QString, ProductivityLabel> kLabels{{kWork, Label::productive}, {kPlay, Label::distracting}};

/// The routine of sessions in UTC with the day starting at 04:00.
ProductivityRoutineInsights routineOf(const QList<AppUsageSession>& sessions)
{
    const Calendar utc(QTimeZone::utc());
    const DateInterval period{test::utcAt(2024, 6, 1, 4), test::utcAt(2024, 6, 20, 4)};
    TrendsClock clock(utc, 4, period);
    return analyzeProductivityPeriod(sessions, period, kLabels, clock).routineInsights;
}

TEST(RoutineInsights, MediansRoundHalvesAwayFromZero)
{
    EXPECT_EQ(median({}), std::nullopt);
    EXPECT_EQ(median({3, 1, 2}), 2);
    EXPECT_EQ(median({10, 11}), 11);
    // -1.5 goes to -2; rounding halves upwards would give -1.
    EXPECT_EQ(median({-1, -2}), -2);
    // The median is 520, the distances from it are 40, 20, 20 and 80, and their median lies midway
    // between 20 and 40.
    EXPECT_EQ(medianAbsoluteDeviation({480, 500, 540, 600}, median({480, 500, 540, 600})), 30);
    EXPECT_EQ(median({480, 500, 540, 600}), 520);
    // Without a centre there is no distance to measure, so an absent median gives an absent
    // deviation.
    EXPECT_EQ(medianAbsoluteDeviation({1, 2}, std::nullopt), std::nullopt);
    EXPECT_EQ(medianAbsoluteDeviation({}, 3), std::nullopt);
}

TEST(RoutineInsights, NoDaysSayNothingButAVariationOfZero)
{
    const ProductivityRoutineInsights none = routineOf({});
    // The typical times stay empty and only the variation is set, so a variation of zero does not
    // by itself show that a day was tracked.
    EXPECT_EQ(none, (ProductivityRoutineInsights{.scheduleVariationMinutes = 0}));
}

TEST(RoutineInsights, TypicalTimesAreClockMinutesFromTheUsageDayStart)
{
    // 09:00 to 23:30 on one day: 300 and 1170 minutes after 04:00.
    const ProductivityRoutineInsights oneDay =
        routineOf({test::appUse(kOther, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 10, 23, 30))});
    // 300 minutes after 04:00 is 300 + 240 = 540 on the clock, 09:00.
    EXPECT_EQ(oneDay.typicalFirstActivityMinuteOfDay, 540);
    EXPECT_EQ(oneDay.typicalLastActivityMinuteOfDay, 1410);
    EXPECT_EQ(oneDay.scheduleVariationMinutes, 0);
    EXPECT_EQ(oneDay.trackedDayCount, 1);

    // Until 01:15 the next night: 1275 minutes after the start, 01:15 on the clock.
    const ProductivityRoutineInsights lateDay =
        routineOf({test::appUse(kOther, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 11, 1, 15))});
    // 1275 + 240 = 1515 passes midnight, so a day of 1440 minutes is taken off and 75 is left.
    EXPECT_EQ(lateDay.typicalLastActivityMinuteOfDay, 75);
    EXPECT_EQ(lateDay.lateNightDayCount, 1);
    // Only the part from midnight on counts as late, not the fifteen hours before it.
    EXPECT_DOUBLE_EQ(lateDay.lateNightDuration, 75 * kMinute);

    // First activity at 08:00, 08:20, 09:00, 10:00: median 520 minutes after 04:00, deviation 30.
    QList<AppUsageSession> fourDays;
    // Minutes after midnight; the two middle values, 500 and 540, give a typical time of 520, or
    // 08:40.
    const int firstMinutes[] = {480, 500, 540, 600};
    for (int day = 0; day < 4; ++day) {
        const Date start = test::utcAt(2024, 6, 10 + day, 0) + firstMinutes[day] * kMinute;
        fourDays.append(test::appUse(kOther, start, test::utcAt(2024, 6, 10 + day, 20)));
    }
    const ProductivityRoutineInsights four = routineOf(fourDays);
    EXPECT_EQ(four.typicalFirstActivityMinuteOfDay, 520);
    EXPECT_EQ(four.scheduleVariationMinutes, 30);
}

TEST(RoutineInsights, LateNightsAndMornings)
{
    // Only 00:30-01:00: a late night of 1800 s that belongs to the day before.
    const ProductivityRoutineInsights lateOnly =
        routineOf({test::appUse(kOther, test::utcAt(2024, 6, 11, 0, 30), test::utcAt(2024, 6, 11, 1))});
    EXPECT_EQ(lateOnly.lateNightDayCount, 1);
    EXPECT_DOUBLE_EQ(lateOnly.lateNightDuration, 1800);
    // The session's application is unlabelled, so it leaves no labelled time by which to judge a
    // morning.
    EXPECT_EQ(lateOnly.evaluatedMorningCount, 0);

    // A morning is the half hour from the first activity, and sessions are cut at its end. In the
    // first case distraction lasts 45 minutes but only 15 fall before 09:30, a tie that goes to
    // productive. In the second, 10 productive minutes stand against 20, and the work from 09:30
    // on changes nothing. In the third the distraction starts at 09:31, too late to count.
    struct Case
    {
        const char* name;
        QList<AppUsageSession> morning;
        int evaluated;
        int productive;
        int distracting;
    } cases[] = {
        {"half productive, half distracting is productive",
         {test::appUse(kWork, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 10, 9, 15)),
          test::appUse(kPlay, test::utcAt(2024, 6, 10, 9, 15), test::utcAt(2024, 6, 10, 10))},
         1,
         1,
         0},
        {"more distracting in the first half hour",
         {test::appUse(kWork, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 10, 9, 10)),
          test::appUse(kPlay, test::utcAt(2024, 6, 10, 9, 10), test::utcAt(2024, 6, 10, 9, 30)),
          test::appUse(kWork, test::utcAt(2024, 6, 10, 9, 30), test::utcAt(2024, 6, 10, 12))},
         1,
         0,
         1},
        {"only neutral time is not evaluated",
         {test::appUse(kOther, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 10, 9, 30)),
          test::appUse(kPlay, test::utcAt(2024, 6, 10, 9, 31), test::utcAt(2024, 6, 10, 10))},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        const ProductivityRoutineInsights insights = routineOf(c.morning);
        EXPECT_EQ(insights.evaluatedMorningCount, c.evaluated) << c.name;
        EXPECT_EQ(insights.productiveMorningCount, c.productive) << c.name;
        EXPECT_EQ(insights.distractingMorningCount, c.distracting) << c.name;
    }
}

TEST(RoutineInsights, StreaksAsTheThresholdsSay)
{
    struct Piece
    {
        Label label;
        double length;
        // Unused seconds between the end of the piece before and the start of this one.
        double gapBefore = 0;
    };
    // Carried time bridges a streak without lengthening it: 1200 s, 120 s of neutral and 900 s
    // make 2100, not 2220. By these cases a productive streak of 1800 s is long and one of 1500 is
    // not; for distraction 1260 s is long and 900 is not. A minute of distraction carried by a
    // productive streak is still reported as a distracting streak of 60 s.
    struct Case
    {
        const char* name;
        QList<Piece> pieces;
        ProductivityFocusInsights expected;
    } cases[] = {
        {"two minutes of neutral are carried, not counted",
         {{Label::productive, 20 * kMinute}, {Label::neutral, 120}, {Label::productive, 15 * kMinute}},
         {.longestProductiveStreak = 2100, .longProductiveStreakCount = 1}},
        {"more than two minutes of neutral end it",
         {{Label::productive, 20 * kMinute}, {Label::neutral, 121}, {Label::productive, 15 * kMinute}},
         {.longestProductiveStreak = 1200}},
        {"a minute of distraction is carried",
         {{Label::productive, 20 * kMinute}, {Label::distracting, 60}, {Label::productive, 15 * kMinute}},
         {.longestProductiveStreak = 2100, .longProductiveStreakCount = 1, .longestDistractingStreak = 60}},
        {"61 s of distraction break it",
         {{Label::productive, 20 * kMinute}, {Label::distracting, 61}, {Label::productive, 15 * kMinute}},
         {.longestProductiveStreak = 1200, .longestDistractingStreak = 61}},
        {"a gap of exactly 300 s",
         {{Label::productive, 25 * kMinute}, {Label::productive, 10 * kMinute, 300}},
         {.longestProductiveStreak = 2100, .longProductiveStreakCount = 1}},
        {"a gap of 301 s",
         {{Label::productive, 25 * kMinute}, {Label::productive, 10 * kMinute, 301}},
         {.longestProductiveStreak = 1500}},
        {"neutral with no streak running starts nothing",
         {{Label::neutral, 60}, {Label::productive, 30 * kMinute}},
         {.longestProductiveStreak = 1800, .longProductiveStreakCount = 1}},
        {"distraction carried across a minute of neutral",
         {{Label::distracting, 15 * kMinute}, {Label::neutral, 60}, {Label::distracting, 6 * kMinute}},
         {.longestDistractingStreak = 1260, .longDistractingStreakCount = 1}},
        {"any productive session ends distraction",
         {{Label::distracting, 15 * kMinute}, {Label::productive, 1}, {Label::distracting, 6 * kMinute}},
         {.longestProductiveStreak = 1, .longestDistractingStreak = 900}},
        {"a distracting gap over 120 s",
         {{Label::distracting, 15 * kMinute}, {Label::distracting, 6 * kMinute, 121}},
         {.longestDistractingStreak = 900}},
    };
    for (const Case& c : cases) {
        QList<LabelledSpan> spans;
        Date cursor = test::utcAt(2024, 6, 10, 9);
        for (const Piece& piece : c.pieces) {
            // The gap is added before the span is made and the length after it, so pieces without
            // a gap touch exactly.
            cursor = cursor + piece.gapBefore;
            spans.append({cursor, cursor + piece.length, piece.label});
            cursor = cursor + piece.length;
        }
        EXPECT_EQ(makeFocusInsights(spans), c.expected) << c.name;
    }
}

} // namespace
