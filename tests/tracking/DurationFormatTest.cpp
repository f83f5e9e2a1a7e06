/*
 * Turns durations in seconds into whole numbers and short texts without overflow. The two integer
 * conversions saturate at the 64-bit limits and turn NaN into 0; the minute functions also give 0
 * for negative and infinite input. The text is built from whole minutes and leaves out a part that
 * is zero.
 */
#include "tracking/DurationFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesper;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct IntCase
{
    const char* name;
    double input;
    std::int64_t expected;
};

} // namespace

TEST(DurationFormat, RoundedIntRoundsHalvesAwayFromZeroAndSaturates)
{
    // A double of 2^63 is one more than the largest 64-bit integer, so the range has to be checked
    // before the cast, which is undefined outside it. Doubles just below 2^63 are 1024 apart,
    // which makes 2^63 - 1024 the largest input that converts exactly.
    const IntCase cases[] = {
        {"half up", 2.5, 3},
        {"negative half", -2.5, -3},
        {"below half", 2.49, 2},
        {"NaN", kNaN, 0},
        {"huge", 1e300, kMax},
        {"minus huge", -1e300, kMin},
        {"infinity", kInfinity, kMax},
        {"minus infinity", -kInfinity, kMin},
        {"2^63", 9223372036854775808.0, kMax},
        {"-2^63", -9223372036854775808.0, kMin},
        {"largest below 2^63", 9223372036854774784.0, 9223372036854774784},
    };
    for (const IntCase& row : cases)
        EXPECT_EQ(roundedInt(row.input), row.expected) << row.name;
}

TEST(DurationFormat, CeiledIntRoundsUpAndSaturates)
{
    const IntCase cases[] = {
        {"minus half", -0.5, 0},
        {"a tenth", 0.1, 1},
        {"whole", 3.0, 3},
        {"negative", -2.5, -2},
        {"NaN", kNaN, 0},
        {"huge", 1e300, kMax},
        {"minus infinity", -kInfinity, kMin},
    };
    for (const IntCase& row : cases)
        EXPECT_EQ(ceiledInt(row.input), row.expected) << row.name;
}

TEST(DurationFormat, CeiledMinutesIsAtLeastOneForAnyPositiveDuration)
{
    // Infinity gives 0, yet 1e300 saturates: it is finite, and a sixtieth of it is still far
    // beyond 64 bits.
    const IntCase cases[] = {
        {"a millisecond", 0.001, 1}, {"a minute", 60, 1}, {"a minute and a second", 61, 2}, {"zero", 0, 0},
        {"negative", -30, 0},        {"NaN", kNaN, 0},    {"infinity", kInfinity, 0},       {"huge", 1e300, kMax},
    };
    for (const IntCase& row : cases)
        EXPECT_EQ(ceiledMinutes(row.input), row.expected) << row.name;
}

TEST(DurationFormat, RoundedMinutesRoundsToTheNearest)
{
    // 89 s is 1.48 minutes and gives 1, while 90 s is 1.5 and gives 2. Negative input is cut to 0
    // before rounding could make -90 s into -2.
    const IntCase cases[] = {
        {"29.9 s", 29.9, 0},
        {"30 s", 30, 1},
        {"89 s", 89, 1},
        {"90 s", 90, 2},
        {"negative", -90, 0},
        {"NaN", kNaN, 0},
        {"infinity", kInfinity, 0},
        {"huge", 1e300, kMax},
    };
    for (const IntCase& row : cases)
        EXPECT_EQ(roundedMinutes(row.input), row.expected) << row.name;
}

TEST(DurationFormat, DurationTextShowsMinutesHoursOrBoth)
{
    // Minutes are rounded down here, so 119 s shows 1m, but a positive duration shows at least 1m.
    // For 1e300 the minutes saturate at 9223372036854775807, which is 153722867280912930 hours and
    // 7 minutes.
    const struct
    {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "0m"},       {-5, "0m"},       {kNaN, "0m"},   {kInfinity, "0m"},
        {1, "1m"},       {119, "1m"},      {3599, "59m"},  {3600, "1h"},
        {3660, "1h 1m"}, {5400, "1h 30m"}, {90000, "25h"}, {1e300, "153722867280912930h 7m"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(formatDurationText(row.seconds), QString::fromUtf8(row.expected)) << row.seconds;
}
