/*
 * Checks analyzeProductivityPeriod, which cuts sessions at clock hours and usage-day starts and
 * sums the pieces into totals, hour, weekday, heatmap and daily buckets and ranked targets;
 * makeTargetMovements and makeDailyBuckets are also called directly. The analysed helper builds a
 * new TrendsClock for each call from the calendar and period it analyses, so no clock state
 * carries over. Two further helpers boil the result down to the hours or days that have time. The
 * tests of zone changes replace the system time zone for a scope and read the calendar after that.
 */
#include "trends/PeriodAnalysis.h"

#include "TrendsTestSupport.h"
#include "support/ScopedSystemTimeZone.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;
using Label = ProductivityLabel;

namespace {

const QString kWork = QStringLiteral("work.app");
const QString kChat = QStringLiteral("chat.app");
// The chat app has no entry here, so its time counts as neutral.
const QHash<QString, ProductivityLabel> kLabels{{kWork, Label::productive}};

// Clock and analysis get the same period. By default the calendar is UTC and usage days begin at
// 04:00.
PeriodAnalysis analysed(const QList<AppUsageSession>& sessions, const DateInterval& period,
                        const Calendar& calendar = Calendar(QTimeZone::utc()), int startHour = 4)
{
    TrendsClock clock(calendar, startHour, period);
    return analyzeProductivityPeriod(sessions, period, kLabels, clock);
}

/// The pieces a session was cut into, as (clock hour, seconds) over all days.
QList<std::pair<int, double>> piecesOf(const PeriodAnalysis& analysis)
{
    QList<std::pair<int, double>> pieces;
    // An hour bucket adds up time over days, so one entry may combine several dates. Summing the
    // three labels makes the result independent of how a target is labelled.
    for (int hour = 0; hour < analysis.hourBuckets.size(); ++hour) {
        const ProductivityTimeBucket& bucket = analysis.hourBuckets[hour];
        const double total = bucket.productiveDuration + bucket.neutralDuration + bucket.distractingDuration;
        if (total > 0)
            pieces.append({hour, total});
    }
    return pieces;
}

/// The daily buckets that have time, as (day key, seconds).
QList<std::pair<QString, double>> daysOf(const PeriodAnalysis& analysis)
{
    QList<std::pair<QString, double>> days;
    // Days without time have a bucket too; they are skipped to keep the expected lists short.
    for (const ProductivityDayBucket& bucket : analysis.dailyBuckets) {
        if (bucket.totalDuration() > 0)
            days.append({bucket.id, bucket.totalDuration()});
    }
    return days;
}

TEST(PeriodAnalysis, SessionsAreCutAtClockHoursAndUsageDays)
{
    const DateInterval june{test::utcAt(2024, 6, 1, 4), test::utcAt(2024, 6, 20, 4)};
    // Twenty minutes across 04:00, the start of the usage day, give ten minutes to each side, and
    // both days count as tracked.
    const PeriodAnalysis overBoundary =
        analysed({test::appUse(kWork, test::utcAt(2024, 6, 10, 3, 50), test::utcAt(2024, 6, 10, 4, 10))}, june);
    EXPECT_EQ(daysOf(overBoundary), (QList<std::pair<QString, double>>{{QStringLiteral("2024-06-09"), 600},
                                                                       {QStringLiteral("2024-06-10"), 600}}));
    EXPECT_EQ(overBoundary.routineInsights.trackedDayCount, 2);

    // Crossing 10:00 splits the hours but not the day: 1200 s in each of two hours, yet a single
    // day of 2400 s.
    const PeriodAnalysis overHour =
        analysed({test::appUse(kWork, test::utcAt(2024, 6, 10, 9, 40), test::utcAt(2024, 6, 10, 10, 20))}, june);
    EXPECT_EQ(piecesOf(overHour), (QList<std::pair<int, double>>{{9, 1200}, {10, 1200}}));
    EXPECT_EQ(daysOf(overHour), (QList<std::pair<QString, double>>{{QStringLiteral("2024-06-10"), 2400}}));
    EXPECT_DOUBLE_EQ(overHour.totals.productiveDuration, 2400);
    EXPECT_DOUBLE_EQ(overHour.totals.trackedDuration, 2400);

    // Nothing is counted past the period's end.
    const PeriodAnalysis cut =
        analysed({test::appUse(kWork, test::utcAt(2024, 6, 20, 3), test::utcAt(2024, 6, 20, 5))}, june);
    // The period ends at 04:00, so one of the session's two hours remains.
    EXPECT_DOUBLE_EQ(cut.totals.trackedDuration, 3600);
}

TEST(PeriodAnalysis, ThePiecesOfTheNightBelongToTheDayBefore)
{
    // 2024-06-11 is a Tuesday; at 01:30 with the day starting at 04:00 it is still Monday's usage day.
    const DateInterval june{test::utcAt(2024, 6, 1, 4), test::utcAt(2024, 6, 20, 4)};
    const PeriodAnalysis night =
        analysed({test::appUse(kWork, test::utcAt(2024, 6, 11, 1, 30), test::utcAt(2024, 6, 11, 1, 45))}, june);
    // Index 0 is Monday.
    EXPECT_DOUBLE_EQ(night.weekdayBuckets[0].productiveDuration, 900);
    EXPECT_EQ(night.weekdayBuckets[0].sampleDayCount, 1);
    // Tuesday, the calendar weekday of the session, must not even count as a sampled day.
    EXPECT_EQ(night.weekdayBuckets[1].sampleDayCount, 0);
    // Cells lie row by row, 24 hours to a weekday, so the index is weekday × 24 + hour. The
    // weekday is that of the usage day while the hour stays the clock's: Monday's cell for 01:00
    // holds time from early Tuesday.
    const ProductivityHeatmapCell& cell = night.heatmapCells[0 * 24 + 1];
    EXPECT_EQ(cell,
              (ProductivityHeatmapCell{.weekdayIndex = 0, .hour = 1, .productiveDuration = 900, .sampleDayCount = 1}));
    EXPECT_EQ(daysOf(night), (QList<std::pair<QString, double>>{{QStringLiteral("2024-06-10"), 900}}));
}

TEST(PeriodAnalysis, WeekdaysAndCellsAverageOverTheirDaysWithTimeHoursAddUp)
{
    const DateInterval june{test::utcAt(2024, 6, 1, 4), test::utcAt(2024, 6, 29, 4)};
    // Mondays 3 and 10 June have time; Monday 17 June has none.
    const QList<AppUsageSession> mondays{
        test::appUse(kWork, test::utcAt(2024, 6, 3, 9), test::utcAt(2024, 6, 3, 10)),
        test::appUse(kChat, test::utcAt(2024, 6, 10, 9), test::utcAt(2024, 6, 10, 9, 30)),
    };
    const PeriodAnalysis weekdays = analysed(mondays, june);
    // An hour of work and half an hour of chat are divided by the two Mondays with time: 3600 / 2
    // = 1800 and 1800 / 2 = 900. Counting the Mondays without time as well would lower both
    // averages.
    EXPECT_EQ(weekdays.weekdayBuckets[0], (ProductivityTimeBucket{.id = QStringLiteral("weekday-0"),
                                                                  .label = QStringLiteral("Mon"),
                                                                  .productiveDuration = 1800,
                                                                  .neutralDuration = 900,
                                                                  .sampleDayCount = 2}));
    EXPECT_EQ(weekdays.weekdayBuckets[6].label, QStringLiteral("Sun"));

    // Half an hour at 9 o'clock on a Tuesday, a Wednesday and a Thursday.
    QList<AppUsageSession> mornings;
    for (int day = 11; day <= 13; ++day)
        mornings.append(test::appUse(kWork, test::utcAt(2024, 6, day, 9), test::utcAt(2024, 6, day, 9, 30)));
    const PeriodAnalysis hours = analysed(mornings, june);
    EXPECT_EQ(hours.hourBuckets[9].id, QStringLiteral("hour-9"));
    // Hours are sums, not averages: 3 × 1800 = 5400, with the number of days given beside it in
    // sampleDayCount.
    EXPECT_DOUBLE_EQ(hours.hourBuckets[9].productiveDuration, 5400);
    EXPECT_EQ(hours.hourBuckets[9].sampleDayCount, 3);
    // 11 to 13 June are Tuesday to Thursday, weekdays 1 to 3. Each of these cells has one day with
    // time, so its average is the full 1800 s.
    for (int weekday = 1; weekday <= 3; ++weekday) {
        EXPECT_DOUBLE_EQ(hours.heatmapCells[weekday * 24 + 9].productiveDuration, 1800);
        EXPECT_EQ(hours.heatmapCells[weekday * 24 + 9].id(), QString::number(weekday) + QStringLiteral("-9"));
    }
    // 7 × 24 cells, including those without time.
    EXPECT_EQ(hours.heatmapCells.size(), 168);
}

TEST(PeriodAnalysis, TwentyMostUsedTargetsLongestFirstThenByTitle)
{
    const DateInterval june{test::utcAt(2024, 6, 1, 4), test::utcAt(2024, 6, 20, 4)};
    QList<AppUsageSession> sessions;
    Date cursor = test::utcAt(2024, 6, 2, 5);
    // Nineteen targets of 1000 to 1018 s, started 2000 s apart so that they do not overlap. The
    // two of 10 s below make 21, one more than the list of top targets holds.
    for (int i = 0; i < 19; ++i) {
        sessions.append(
            test::appUse(QStringLiteral("app%1").arg(i), cursor, cursor + 1000.0 + i, QStringLiteral("App %1").arg(i)));
        cursor = cursor + 2000;
    }
    // Two of 10 s: "beta" sorts after "Alpha" ignoring case, and is left out.
    sessions.append(test::appUse(QStringLiteral("b"), cursor, cursor + 10, QStringLiteral("beta")));
    // Appended after beta, so keeping the order of arrival among equals would leave out the wrong
    // one.
    sessions.append(test::appUse(QStringLiteral("a"), cursor + 100, cursor + 110, QStringLiteral("Alpha")));
    const PeriodAnalysis analysis = analysed(sessions, june);
    ASSERT_EQ(analysis.topTargets.size(), 20);
    EXPECT_EQ(analysis.topTargets.first().identifier, QStringLiteral("app18"));
    EXPECT_EQ(analysis.topTargets.last().title, QStringLiteral("Alpha"));
    // The cut applies to the ranked list; the totals keep the target that was left out.
    EXPECT_EQ(analysis.targetTotals.aggregates.size(), 21);
}

TEST(PeriodAnalysis, MovementsOfAtLeastFiveMinutesLargestFirst)
{
    const auto totals = [](std::initializer_list<std::pair<const char*, double>> entries) {
        TargetTotals result;
        for (const auto& [key, duration] : entries) {
            // The position has to be taken before the append, while the size still equals the
            // index of the coming entry.
            result.indexByKey.insert(QString::fromLatin1(key), result.aggregates.size());
            result.aggregates.append(
                {QString::fromLatin1(key), QString::fromLatin1(key), ProductivityTarget::Kind::app, duration});
        }
        return result;
    };
    // A change of 1300 - 1000 = 300 s just reaches the five minutes, and 1299 - 1000 = 299 s falls
    // short. The target grown is missing from the previous period and gone from the current one; a
    // missing side counts as zero.
    const TargetTotals current = totals({{"exactly", 1300}, {"almost", 1299}, {"grown", 5000}});
    const TargetTotals previous = totals({{"exactly", 1000}, {"almost", 1000}, {"gone", 2000}});
    const QList<ProductivityTargetMovement> movements = makeTargetMovements(current, previous);
    ASSERT_EQ(movements.size(), 3);
    EXPECT_EQ(movements[0].identifier, QStringLiteral("grown"));
    // Ranking goes by the size of the change whatever its direction: a loss of 2000 s stands
    // between gains of 5000 s and 300 s.
    EXPECT_EQ(movements[1], (ProductivityTargetMovement{QStringLiteral("gone"), ProductivityTarget::Kind::app,
                                                        QStringLiteral("gone"), 0, 2000}));
    EXPECT_EQ(movements[2].identifier, QStringLiteral("exactly"));
    // No previous period means no movements, rather than growth from zero for each target.
    EXPECT_TRUE(makeTargetMovements(current, std::nullopt).isEmpty());
}

TEST(PeriodAnalysis, HoursAndDaysFollowTheZoneAcrossDaylightSavingAndHalfHourOffsets)
{
    // Start and end are instants given in UTC; hours and days are what a wall clock in the zone
    // shows.
    struct Case
    {
        const char* zone;
        Date start;
        Date end;
        QList<std::pair<int, double>> hours;
        QList<std::pair<QString, double>> days;
    } cases[] = {
        // 01:30 CET to 04:30 CEST: 02:00 never shows, and the day from 04:00 Saturday lasts 23 hours.
        {"Europe/Berlin",
         test::utcAt(2024, 3, 31, 0, 30),
         test::utcAt(2024, 3, 31, 2, 30),
         {{1, 1800}, {3, 3600}, {4, 1800}},
         {{QStringLiteral("2024-03-30"), 5400}, {QStringLiteral("2024-03-31"), 1800}}},
        // 01:30 CEST to 02:30 CET: 02:00 shows twice, both in hour 2, and that usage day lasts 25 hours.
        {"Europe/Berlin",
         test::utcAt(2024, 10, 26, 23, 30),
         test::utcAt(2024, 10, 27, 1, 30),
         {{1, 1800}, {2, 5400}},
         {{QStringLiteral("2024-10-26"), 7200}}},
        // 08:30 to 10:30 IST, hours beginning at half past in UTC.
        {"Asia/Kolkata",
         test::utcAt(2024, 6, 10, 3),
         test::utcAt(2024, 6, 10, 5),
         {{8, 1800}, {9, 3600}, {10, 1800}},
         {{QStringLiteral("2024-06-10"), 7200}}},
        // 03:00 to 05:00 IST: the day starts at 04:00 local time, 22:30 UTC the day before.
        {"Asia/Kolkata",
         test::utcAt(2024, 6, 9, 21, 30),
         test::utcAt(2024, 6, 9, 23, 30),
         {{3, 3600}, {4, 3600}},
         {{QStringLiteral("2024-06-09"), 3600}, {QStringLiteral("2024-06-10"), 3600}}},
    };
    for (const Case& c : cases) {
        // Has to come before Calendar::current(), so that the calendar is made under the zone of
        // this case.
        test::ScopedSystemTimeZone zone(c.zone);
        const Calendar calendar = Calendar::current();
        // Wide enough on both sides that the session is not clipped and the total can be compared
        // with its full length.
        const DateInterval period{c.start - 5 * 86400.0, c.end + 86400.0};
        const PeriodAnalysis analysis = analysed({test::appUse(kWork, c.start, c.end)}, period, calendar);
        EXPECT_EQ(piecesOf(analysis), c.hours) << c.zone;
        EXPECT_EQ(daysOf(analysis), c.days) << c.zone;
        // The elapsed time is 7200 s in each case, even where the clock skips an hour or shows it
        // twice.
        EXPECT_DOUBLE_EQ(analysis.totals.trackedDuration, c.end - c.start) << c.zone;
    }
}

TEST(PeriodAnalysis, DailyBucketsWalkTheUsageDaysOfThePeriodAcrossAChange)
{
    test::ScopedSystemTimeZone zone("Europe/Berlin");
    const Calendar calendar = Calendar::current();
    // From Friday 29 March 12:00 to Monday 1 April 12:00: four usage days, the one over the change 23 hours long.
    const DateInterval period{test::wallClock(calendar.timeZone(), 2024, 3, 29, 12),
                              test::wallClock(calendar.timeZone(), 2024, 4, 1, 12)};
    // No usage is passed in, and the days of the period still get a bucket each.
    const QList<ProductivityDayBucket> buckets = makeDailyBuckets({}, period, 4, calendar);
    ASSERT_EQ(buckets.size(), 4);
    EXPECT_EQ(buckets[0].id, QStringLiteral("2024-03-29"));
    // A bucket is dated at the start of its usage day, 04:00 CET or 03:00 UTC, which here lies
    // eight hours before the period itself starts.
    EXPECT_EQ(buckets[0].date, test::utcAt(2024, 3, 29, 3));
    // From 04:00 CET on the 30th, 03:00 UTC, to 04:00 CEST on the 31st, 02:00 UTC. Stepping by a
    // fixed 86400 s would land at 05:00 local time instead.
    EXPECT_EQ(buckets[2].date - buckets[1].date, 23 * 3600.0);
    EXPECT_EQ(buckets[3].id, QStringLiteral("2024-04-01"));
    // Summer time is in force by now, so 04:00 local time is 02:00 UTC.
    EXPECT_EQ(buckets[3].date, test::utcAt(2024, 4, 1, 2));
}

} // namespace
