#include "model/Calendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace vesper;

TEST(Calendar, InstantsBeyondAnyCalendarAreHeldToItsEnds)
{
    const Calendar calendar(QTimeZone::utc());
    struct Case
    {
        const char* name;
        double seconds;
        int year;
    };
    const Case cases[] = {
        {"far in the future", 1e300, 4001}, {"infinitely far", std::numeric_limits<double>::infinity(), 4001},
        {"far in the past", -1e300, 1},     {"not a number", std::nan(""), 1970},
        {"an ordinary day", 1.8e9, 2027},
    };
    for (const Case& c : cases) {
        const QDate date = calendar.localDate(Date(c.seconds));
        EXPECT_TRUE(date.isValid()) << c.name;
        EXPECT_EQ(date.year(), c.year) << c.name;
        EXPECT_TRUE(calendar.localTime(Date(c.seconds)).isValid()) << c.name;
    }
}

TEST(Calendar, LocalDatesAndTimesAreTheZonesAsInstantsWanderAcrossTransitionsAndZones)
{
    // Runs of instants close together (as a day's edges are asked), jumps between years, and calendars of several
    // zones asked in turn on one thread: each answer is the zone's own, whatever was asked before it.
    const QByteArray zones[] = {
        "Europe/London", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Pacific/Apia", "America/Santiago",
        "UTC",           "Europe/Moscow",    "America/St_Johns",    "Asia/Tehran"};
    std::vector<Calendar> calendars;
    for (const QByteArray& id : zones) {
        const QTimeZone zone(id);
        ASSERT_TRUE(zone.isValid()) << id.constData();
        calendars.emplace_back(zone);
    }
    const double starts[] = {1.0e9, 1.2e9, 1.3252e9, 1.7e9, 1.8e9, 2.2e9, -1.0e9, 4.1e9};
    for (const double start : starts) {
        for (int step = 0; step < 900; ++step) {
            // 37 minutes and 17.25 s a step: about 23 days a run, through some transitions and onto them.
            const double seconds = start + step * 2237.25 + (step % 7 == 0 ? 0.75 : 0);
            for (std::size_t index = 0; index < calendars.size(); ++index) {
                const Calendar& calendar = calendars[(index + step) % calendars.size()];
                const QDateTime expected =
                    QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds)) * 1000, QTimeZone::utc())
                        .toTimeZone(calendar.timeZone());
                const Date instant(seconds);
                ASSERT_EQ(calendar.localDate(instant), expected.date())
                    << calendar.timeZone().id().constData() << " " << qint64(seconds);
                ASSERT_EQ(calendar.localTime(instant), expected.time())
                    << calendar.timeZone().id().constData() << " " << qint64(seconds);
            }
        }
    }
    // The instants of transitions themselves, and a second either side, first asked from inside each span.
    for (const Calendar& calendar : calendars) {
        const QTimeZone& zone = calendar.timeZone();
        const auto transitions = zone.transitions(QDateTime(QDate(2005, 1, 1), QTime(0, 0), QTimeZone::utc()),
                                                  QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
        for (const QTimeZone::OffsetData& transition : transitions) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            for (const qint64 seconds : {at - 3600, at - 1, at, at + 1, at - 86400, at + 86400}) {
                const QDateTime expected = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toTimeZone(zone);
                ASSERT_EQ(calendar.localDate(Date(double(seconds))), expected.date()) << zone.id().constData();
                ASSERT_EQ(calendar.localTime(Date(double(seconds))), expected.time()) << zone.id().constData();
            }
        }
    }
}

TEST(Calendar, WallTimesOfEveryDayOfAYearAreFoundInEachZone)
{
    // Every day's midnight, 01:30, 02:30 and 23:59 in zones with gaps and repeated hours: an instant that shows
    // the wall time (the first or last of two when it repeats), or the end of the gap that swallows it.
    for (const QByteArray& id : {QByteArray("Europe/Berlin"), QByteArray("America/Havana"),
                                 QByteArray("Australia/Lord_Howe"), QByteArray("America/Sao_Paulo")}) {
        const Calendar calendar{QTimeZone(id)};
        for (QDate day(2017, 1, 1); day < QDate(2019, 1, 1); day = day.addDays(1)) {
            for (const auto& [hour, minute] : {std::pair{0, 0}, {1, 30}, {2, 30}, {23, 59}}) {
                for (const auto repeated : {Calendar::RepeatedTime::First, Calendar::RepeatedTime::Last}) {
                    const Date found = calendar.instantAt(day, hour, minute, repeated);
                    const QDateTime local = found.toDateTime().toTimeZone(calendar.timeZone());
                    const auto wall = [&](Date instant) {
                        const QDateTime shown = instant.toDateTime().toTimeZone(calendar.timeZone());
                        return std::pair(shown.date(), shown.time());
                    };
                    const std::pair asked(day, QTime(hour, minute));
                    if (wall(found) == asked) {
                        // No reading of the same wall time lies before the first one, or after the last one.
                        const double side = repeated == Calendar::RepeatedTime::First ? -1 : 1;
                        for (const double apart : {1800.0, 3600.0})
                            EXPECT_NE(wall(found + side * apart), asked)
                                << id.constData() << " " << day.toString(Qt::ISODate).toStdString() << " " << hour;
                        continue;
                    }
                    // A gap: the wall time shows just before the found instant, and the clock has passed it at it.
                    EXPECT_LT(wall(found + -1), asked)
                        << id.constData() << " " << day.toString(Qt::ISODate).toStdString() << " " << hour;
                    EXPECT_GT(wall(found), asked)
                        << id.constData() << " " << day.toString(Qt::ISODate).toStdString() << " " << hour;
                }
            }
        }
    }
}
