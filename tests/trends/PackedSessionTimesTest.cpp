/*
 * Checks that PackedSessionTimes returns the start, end and length of each session bit for bit,
 * whether it holds them packed or as plain doubles. One helper fills a container and compares it
 * with the input, and the tests then ask which of the two forms it ended in. Many times are built
 * from the current clock, so their exact values differ from run to run.
 */
#include "trends/PackedSessionTimes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace vesper::trends;

namespace {

using Times = std::vector<std::pair<double, double>>;

/// Appends the times and checks that each reads back bit for bit.
PackedSessionTimes holding(const Times& times)
{
    PackedSessionTimes held;
    // Reserves half of what follows, so that the container also has to grow past its reservation.
    held.reserve(times.size() / 2);
    for (const auto& [start, end] : times)
        held.append(start, end);
    EXPECT_EQ(held.size(), times.size());
    // Summed in append order, because rounding depends on the order and the result is compared by
    // its bits. For a start that is not a number, std::max(0.0, NaN) returns 0.0, so that session
    // adds nothing.
    double total = 0;
    for (const auto& [start, end] : times)
        total += std::max(0.0, end - start);
    EXPECT_EQ(std::bit_cast<quint64>(held.totalLength()), std::bit_cast<quint64>(total));
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Comparing bits tells -0.0 from 0.0 and lets NaN match itself, neither of which == would
        // do.
        EXPECT_EQ(std::bit_cast<quint64>(held.start(i)), std::bit_cast<quint64>(times[i].first)) << "start " << i;
        EXPECT_EQ(std::bit_cast<quint64>(held.end(i)), std::bit_cast<quint64>(times[i].second)) << "end " << i;
        // Unlike in the total, a single length is not clamped: a session from 10 s to 9 s after
        // kNow must give -1.
        const double length = times[i].second - times[i].first;
        EXPECT_EQ(std::bit_cast<quint64>(held.length(i)), std::bit_cast<quint64>(length)) << "length " << i;
    }
    return held;
}

/// Sessions of the given length, a step apart, from a start on.
Times evenly(double start, double step, double length, int count)
{
    Times times;
    for (int i = 0; i < count; ++i)
        times.emplace_back(start + i * step, start + i * step + length);
    return times;
}

// Between 2^30 and 2^31 seconds, neighbouring doubles lie 2^-22 s apart, so such a time is a whole
// number of these counts.
const double kNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
// 2^40 counts of 2^-22 s are 2^18 = 262144 s, a little over three days.
constexpr double kThreeDays = 0x1p40 / 0x1p22; // one count more than the longest length held packed

/// A block of sessions, then one that starts before them and opens the next block.
Times withBlockOpenedEarlier()
{
    // These 1024 fill one block exactly. With fewer, the earlier start would land in the same
    // block, before its first start, and end the packing.
    Times times = evenly(kNow, 1, 0.5, 1024);
    times.emplace_back(kNow - 5, kNow - 4);
    return times;
}

TEST(PackedSessionTimes, TimesAsTheClockGivesThemArePackedAndReadBackBitForBit)
{
    struct Case
    {
        const char* name;
        Times times;
    };
    // In the case spanning years, 1024 sessions half a day apart cover 512 days, below the 2^26 s
    // (about 777 days) at which a start no longer fits its block.
    const Case cases[] = {
        {"the clock's own times, to the last bit", evenly(kNow, 315.3617, 252.289, 3000)},
        {"whole milliseconds", evenly(1'700'000'000.125, 1.001, 0.5, 2100)},
        {"the first packed second, early 2004, and its neighbours above",
         {{0x1p30, 0x1p30}, {std::nextafter(0x1p30, 1e10), std::nextafter(0x1p30 + 1, 1e10)}}},
        {"empty and the longest lengths",
         {{kNow, kNow}, {kNow + 1, kNow + 1 + kThreeDays - 0x1p-22}, {kNow + 2, kNow + 2.5}}},
        {"after 2038, coarser doubles", evenly(0x1p31 + 0.5, 60, 30, 50)},
        {"years of sessions, each block of them within two years", evenly(kNow - 4 * 365 * 86400.0, 43200, 600, 3000)},
        {"a block that opens before the one before it opened", withBlockOpenedEarlier()},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_TRUE(holding(each.times).isPacked());
    }
}

TEST(PackedSessionTimes, ASessionThatDoesNotFitTurnsTheWholeIntoDoublesThatReadBackBitForBit)
{
    struct Case
    {
        const char* name;
        std::pair<double, double> odd;
    };
    // Near 100, doubles are much finer than 2^-22 s, so 100.123 is no whole number of counts. At
    // the other end, 2^41 s would be 2^63 counts, one more than a signed 64-bit integer holds.
    const Case cases[] = {
        {"a start before 2004 with a finer fraction", {100.123, 200}},
        {"a negative length", {kNow + 10, kNow + 9}},
        {"a length of three days", {kNow + 10, kNow + 10 + kThreeDays}},
        {"a start before its block's first", {kNow - 1, kNow}},
        {"a start two years after its block's first", {kNow + 0x1p26, kNow + 0x1p26 + 1}},
        {"negative zero", {-0.0, kNow}},
        {"not a number", {std::numeric_limits<double>::quiet_NaN(), kNow}},
        {"infinity", {kNow, std::numeric_limits<double>::infinity()}},
        {"a time beyond what a count holds", {0x1p41, 0x1p41}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Packed sessions before the odd one, plain ones after it.
        Times times = evenly(kNow, 0.75, 0.5, 10);
        times.push_back(each.odd);
        for (const auto& [start, end] : evenly(kNow + 100, 1.5, 1, 10))
            times.emplace_back(start, end);
        const PackedSessionTimes held = holding(times);
        EXPECT_FALSE(held.isPacked());
        // Shows that the sessions ahead of the odd one do not cause the switch.
        EXPECT_TRUE(holding(evenly(kNow, 0.75, 0.5, 10)).isPacked()) << "the sessions before the odd one alone";
    }
}

} // namespace
