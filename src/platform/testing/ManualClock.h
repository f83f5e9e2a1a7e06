#pragma once

#include "platform/Clock.h"
#include "platform/WallClockAlarm.h"

namespace vesper::platform::doubles {

/// A clock that stands still until the test moves it, and its wall-clock alarm: moved to or past the alarm's
/// instant, it rings before the move returns.
class ManualClock final : public WallClockAlarm, public Clock
{
public:
    explicit ManualClock(Date start = Date(0)) : m_now(start) {}

    Date now() const override { return m_now; }
    void set(Date instant)
    {
        m_now = instant;
        if (m_alarm && *m_alarm <= m_now) {
            m_alarm.reset();
            Q_EMIT rang();
        }
    }
    void advance(double seconds) { set(m_now + seconds); }
    /// The wall clock is set to the instant, as by hand or by time synchronisation: an alarm is not rung but the
    /// change is reported, as the kernel does.
    void jump(Date instant)
    {
        m_now = instant;
        Q_EMIT wallClockChanged();
    }

    void ringAt(std::optional<Date> instant) override
    {
        m_alarm = instant;
        if (m_alarm && *m_alarm <= m_now) {
            m_alarm.reset();
            Q_EMIT rang();
        }
    }
    /// The instant the alarm is set to.
    std::optional<Date> alarm() const { return m_alarm; }

private:
    Date m_now;
    std::optional<Date> m_alarm;
};

} // namespace vesper::platform::doubles
