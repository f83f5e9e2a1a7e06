#pragma once

#include "platform/Date.h"

namespace vesper::platform {

/// The source of "now". Every decision about time takes its instant from here, so tests can move time.
class Clock
{
public:
    virtual ~Clock() = default;
    /// The current instant.
    virtual Date now() const = 0;
};

/// The wall clock of the system.
class SystemClock final : public Clock
{
public:
    Date now() const override;
};

} // namespace vesper::platform
