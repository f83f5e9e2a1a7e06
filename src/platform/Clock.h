#pragma once

#include "platform/Date.h"

namespace vesper::platform {

/// The source of "now". Every decision about time takes its instant from here, so tests can move time.
class Clock
{
public:
    virtual ~Clock() = default;
    /// The current instant of the wall clock, which may be set forward or back at any moment.
    virtual Date now() const = 0;
    /// Seconds on a clock that is never set and stands still while the machine sleeps, from an origin of no meaning:
    /// the difference of two readings is the time the machine was awake in between, whatever the wall clock did.
    virtual double monotonicSeconds() const = 0;
};

/// The wall clock of the system, and its monotonic clock (CLOCK_MONOTONIC, not CLOCK_BOOTTIME: time asleep is
/// nobody's use, so it must not count as time that passed in front of the screen).
class SystemClock final : public Clock
{
public:
    Date now() const override;
    double monotonicSeconds() const override;
};

} // namespace vesper::platform
