#pragma once

#include "platform/Clock.h"

namespace vesper::platform::doubles {

/// A clock that stands still until the test moves it.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(Date start = Date(0)) : m_now(start) {}

    Date now() const override { return m_now; }
    void set(Date instant) { m_now = instant; }
    void advance(double seconds) { m_now = m_now + seconds; }

private:
    Date m_now;
};

} // namespace vesper::platform::doubles
