#include "model/Calendar.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
