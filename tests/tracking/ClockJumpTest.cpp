/*
 * Compares two pairs of clock readings to tell whether the wall clock was set between them. The
 * monotonic clock says how much time really passed; if the wall clock moved by a clearly different
 * amount, the result tells where the open session ends and where the next begins. Each case gives
 * both movements relative to one earlier reading.
 */
#include "tracking/ClockJump.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vesper;

namespace {

struct Case
{
    const char* name;
    /// How far each clock moved from the earlier reading, in seconds.
    double wallMoved;
    double monotonicMoved;
    /// Where the open session ends and the next begins, after the earlier reading; nothing when the clock was not set.
    std::optional<std::pair<double, double>> jump;
};

} // namespace

TEST(ClockJump, OnlyAWallClockThatMovedFurtherThanTheMonotonicOneBeyondTheSlackWasSet)
{
    // A difference of exactly the slack is still no jump; one second more is. For "back by 2
    // hours" the wall clock moves -7190 s while 10 s pass, so the old session ends at origin + 10
    // and the next starts at origin - 7190.
    const Case cases[] = {
        {"time passes", 15, 15, std::nullopt},
        {"a coarse tick late by a second", 16, 15, std::nullopt},
        {"the readings apart by the slack, either way", 15 - kWallClockSlack, 15, std::nullopt},
        {"forward within the day", 3 * 3600 + 15, 15, std::pair(15.0, 3 * 3600 + 15.0)},
        {"forward across midnight by 26 hours", 26 * 3600, 20, std::pair(20.0, 26 * 3600.0)},
        {"back by 2 hours", -2 * 3600 + 10, 10, std::pair(10.0, -2 * 3600 + 10.0)},
        {"back by a little more than the slack", 15 - kWallClockSlack - 1, 15,
         std::pair(15.0, 15 - kWallClockSlack - 1)},
        {"a sleep nobody announced, the monotonic clock stood still", 8 * 3600, 0, std::pair(0.0, 8 * 3600.0)},
        {"a monotonic reading that went back passed no time", 600, -5, std::pair(0.0, 600.0)},
    };
    const Date origin(1'718'107'200);
    const ClockReading earlier{origin, 5000};
    for (const Case& c : cases) {
        const std::optional<ClockJump> jump =
            clockJumpBetween(earlier, {origin + c.wallMoved, earlier.monotonic + c.monotonicMoved});
        if (!c.jump) {
            EXPECT_EQ(jump, std::nullopt) << c.name;
            continue;
        }
        // Stops here when there is no jump, because the lines below dereference it.
        ASSERT_TRUE(jump.has_value()) << c.name;
        EXPECT_EQ(jump->passedUntil, origin + c.jump->first) << c.name;
        EXPECT_EQ(jump->resumedAt, origin + c.jump->second) << c.name;
        // Backward means the new session starts before the old one ended, even if it starts after
        // the earlier reading.
        EXPECT_EQ(jump->isBackward(), c.jump->second < c.jump->first) << c.name;
    }
}
