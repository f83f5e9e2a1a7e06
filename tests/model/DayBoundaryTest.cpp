/*
 * Checks where a usage day begins and ends when it starts at a chosen hour in a calendar's time
 * zone. Inputs are Berlin wall times, while the clock-change results are stated in UTC, so an
 * expected value does not rest on the zone conversion being tested.
 */
#include "model/DayBoundary.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

Date at(const Calendar& calendar, int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), calendar.timeZone()));
}

Date utc(int year, int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()));
}

const Calendar kBerlin(QTimeZone("Europe/Berlin"));

} // namespace

TEST(DayBoundary, StartHourSplitsTheCalendarDay)
{
    // One second before 04:00 still belongs to the day that began at 04:00 on June 10.
    EXPECT_EQ(dayStart(at(kBerlin, 2024, 6, 11, 3, 59, 59), 4, kBerlin), at(kBerlin, 2024, 6, 10, 4));
    EXPECT_EQ(dayStart(at(kBerlin, 2024, 6, 11, 4), 4, kBerlin), at(kBerlin, 2024, 6, 11, 4));
    EXPECT_EQ(dayStart(at(kBerlin, 2024, 6, 11, 0, 30), 0, kBerlin), at(kBerlin, 2024, 6, 11, 0));
    EXPECT_EQ(dayBoundaryInstant(at(kBerlin, 2024, 6, 11, 13), 0, kBerlin), at(kBerlin, 2024, 6, 11, 0));
    // Unlike dayStart, this stays on the instant's own calendar date: 01:00 with hour 8 gives
    // 08:00 later that day, not the day before.
    EXPECT_EQ(dayBoundaryInstant(at(kBerlin, 2024, 6, 11, 1), 8, kBerlin), at(kBerlin, 2024, 6, 11, 8));
}

TEST(DayBoundary, DaylightSavingDaysLast23And25Hours)
{
    // 02:00 does not exist on 2024-03-31 in Berlin and occurs twice on 2024-10-27.
    const DateInterval spring = usageDayInterval(at(kBerlin, 2024, 3, 31, 12), 2, kBerlin);
    EXPECT_EQ(spring.start, utc(2024, 3, 31, 1)); // 03:00 CEST, the first time after the gap
    // From 01:00 UTC to the next 02:00 CEST, which is 00:00 UTC.
    EXPECT_DOUBLE_EQ(spring.duration(), 23 * 3600.0);

    const DateInterval autumn = usageDayInterval(at(kBerlin, 2024, 10, 27, 12), 2, kBerlin);
    EXPECT_EQ(autumn.start, utc(2024, 10, 27, 0)); // 02:00 CEST, the first occurrence
    // From 00:00 UTC to the next 02:00 CET, which is 01:00 UTC a day later.
    EXPECT_DOUBLE_EQ(autumn.duration(), 25 * 3600.0);

    // A plain day lasts 24 hours.
    EXPECT_DOUBLE_EQ(usageDayInterval(at(kBerlin, 2024, 6, 11, 12), 2, kBerlin).duration(), 24 * 3600.0);
}

TEST(DayBoundary, LastOccurrenceOfARepeatedHourWhenAsked)
{
    EXPECT_EQ(kBerlin.instantAt(QDate(2024, 10, 27), 2, 30, Calendar::RepeatedTime::Last), utc(2024, 10, 27, 1, 30));
    EXPECT_EQ(kBerlin.instantAt(QDate(2024, 10, 27), 2, 30, Calendar::RepeatedTime::First), utc(2024, 10, 27, 0, 30));
    EXPECT_EQ(kBerlin.instantAt(QDate(2024, 3, 31), 2, 30), utc(2024, 3, 31, 1, 0));
}
