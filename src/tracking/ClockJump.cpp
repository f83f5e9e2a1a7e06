#include "tracking/ClockJump.h"

#include <algorithm>
#include <cmath>

namespace vesper {

std::optional<ClockJump> clockJumpBetween(const ClockReading& earlier, const ClockReading& later)
{
    // The monotonic clock never goes back; a reading that says so passed no time.
    const double passed = std::max(later.monotonic - earlier.monotonic, 0.0);
    if (std::abs((later.wall - earlier.wall) - passed) <= kWallClockSlack)
        return std::nullopt;
    return ClockJump{.passedUntil = earlier.wall + passed, .resumedAt = later.wall};
}

} // namespace vesper
