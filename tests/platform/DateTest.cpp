/*
 * Checks that a Date, held as seconds in a double, converts to a valid QDateTime and to whole
 * milliseconds whatever the double is. Values beyond the years 1 to 4001 stop at the nearer bound,
 * and not-a-number becomes the epoch. The bounds have to apply before the conversion to an
 * integer, because C++ leaves converting an out-of-range double undefined.
 */
#include "platform/Date.h"

#include <limits>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The last and first whole seconds a calendar text is asked to show.
constexpr double kLatestSeconds = 64092211200.0;    // 4001-01-01T00:00:00Z
constexpr double kEarliestSeconds = -62135596800.0; // 0001-01-01T00:00:00Z

} // namespace

TEST(Date, InstantsFarOutsideTheCalendarStillConvert)
{
    struct Case
    {
        const char* name;
        double seconds;
        const char* text;
    };
    // The ordinary instant carries a quarter of a second, which the ISO text leaves out. The cases
    // around each bound step by one second, so a bound that is off by one shows.
    const Case cases[] = {
        {"an ordinary instant", 1.7e9 + 0.25, "2023-11-14T22:13:20Z"},
        {"1e300 seconds", 1e300, "4001-01-01T00:00:00Z"},
        {"-1e300 seconds", -1e300, "0001-01-01T00:00:00Z"},
        {"positive infinity", kInfinity, "4001-01-01T00:00:00Z"},
        {"negative infinity", -kInfinity, "0001-01-01T00:00:00Z"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00Z"},
        {"largest double", std::numeric_limits<double>::max(), "4001-01-01T00:00:00Z"},
        {"last second of the calendar", kLatestSeconds - 1, "4000-12-31T23:59:59Z"},
        {"the calendar's end", kLatestSeconds, "4001-01-01T00:00:00Z"},
        {"one second past the calendar", kLatestSeconds + 1, "4001-01-01T00:00:00Z"},
        {"first second of the calendar", kEarliestSeconds, "0001-01-01T00:00:00Z"},
        {"one second before the calendar", kEarliestSeconds - 1, "0001-01-01T00:00:00Z"},
        // Where milliseconds leave the 64-bit range: 2^63 ms.
        {"just inside 64-bit milliseconds", 9223372036854775.0, "4001-01-01T00:00:00Z"},
        {"just outside 64-bit milliseconds", 9223372036854777.0, "4001-01-01T00:00:00Z"},
        {"just inside negative 64-bit milliseconds", -9223372036854775.0, "0001-01-01T00:00:00Z"},
        {"just outside negative 64-bit milliseconds", -9223372036854777.0, "0001-01-01T00:00:00Z"},
    };
    for (const Case& testCase : cases) {
        const QDateTime dateTime = Date(testCase.seconds).toDateTime();
        // Checked apart from the text, because an invalid QDateTime gives only an empty string.
        EXPECT_TRUE(dateTime.isValid()) << testCase.name;
        EXPECT_EQ(dateTime.toString(Qt::ISODate).toStdString(), testCase.text) << testCase.name;
    }
}

TEST(Date, MillisecondsRoundDownAndSaturate)
{
    EXPECT_EQ(Date(1.5).clampedMilliseconds(), 1500);
    // This is -0.5 ms: rounding down gives -1, where cutting off the fraction would give 0 and
    // move the instant later.
    EXPECT_EQ(Date(-0.0005).clampedMilliseconds(), -1);
    EXPECT_EQ(Date(std::numeric_limits<double>::quiet_NaN()).clampedMilliseconds(), 0);
    // The bound is a whole number of seconds, so the expected value is exact: 64092211200 * 1000 =
    // 64092211200000, well within 64 bits.
    EXPECT_EQ(Date(1e300).clampedMilliseconds(), qint64(kLatestSeconds) * 1000);
    EXPECT_EQ(Date(-kInfinity).clampedMilliseconds(), qint64(kEarliestSeconds) * 1000);
    // The distant future meets the upper bound exactly, so it shares its milliseconds with any
    // later instant.
    EXPECT_EQ(Date::distantFuture().clampedMilliseconds(), qint64(kLatestSeconds) * 1000);
}
