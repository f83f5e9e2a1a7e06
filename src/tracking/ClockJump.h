#pragma once

#include "platform/Date.h"

#include <optional>

namespace vesper {

/// The wall clock and the monotonic clock read together.
struct ClockReading
{
    Date wall;
    double monotonic = 0;

    bool operator==(const ClockReading&) const = default;
};

/// How far the wall clock may run apart from the monotonic one between two readings and still not count as set: the
/// two are read one after the other, and a busy machine may pause the reader in between.
inline constexpr double kWallClockSlack = 2;

/// The wall clock was set between two readings: what the open session keeps, and where time goes on.
struct ClockJump
{
    /// The instant of the clock before the change up to which time really passed: the open session ends here.
    Date passedUntil;
    /// The instant of the changed clock at the later reading: the next session begins here.
    Date resumedAt;

    /// The clock went back: the stored time after resumedAt would be counted a second time.
    bool isBackward() const { return resumedAt < passedUntil; }
    bool operator==(const ClockJump&) const = default;
};

/// Whether the wall clock moved further than the monotonic one between the readings (beyond the slack, either way),
/// and if so where the time that passed ends. A sleep that nobody announced reads as a jump forward: the monotonic
/// clock stood still through it, and the time asleep was nobody's use.
std::optional<ClockJump> clockJumpBetween(const ClockReading& earlier, const ClockReading& later);

} // namespace vesper
