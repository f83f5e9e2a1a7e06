#pragma once

#include "platform/Clock.h"
#include "platform/WallClockAlarm.h"

namespace vesper::platform::doubles {

/// A clock that stands still until the test moves it, and its wall-clock alarm: moved to or past the alarm's
/// instant, it rings before the move returns. Its monotonic clock follows set() and advance() (time that passed),
/// and stands still through jump() and jumpUnannounced() (the wall clock set).
class ManualClock final : public WallClockAlarm, public Clock
{
public:
    explicit ManualClock(Date start = Date(0)) : m_now(start) {}

    Date now() const override { return m_now; }
    double monotonicSeconds() const override { return m_monotonic; }
    /// Time passes up to the instant (a test that moves it back takes the monotonic clock back with it).
    void set(Date instant)
    {
        m_monotonic += instant - m_now;
        m_now = instant;
        ringIfDue();
    }
    void advance(double seconds) { set(m_now + seconds); }
    /// The wall clock is set to the instant, as by hand or by time synchronisation: an alarm is not rung but the
    /// change is reported, as the kernel does.
    void jump(Date instant)
    {
        m_now = instant;
        Q_EMIT wallClockChanged();
    }
    /// The wall clock moves to the instant and nobody says so: a change the kernel did not report, or a sleep that
    /// nobody announced. An alarm whose instant it reaches rings, as a timer on the wall clock does.
    void jumpUnannounced(Date instant)
    {
        m_now = instant;
        ringIfDue();
    }

    void ringAt(std::optional<Date> instant) override
    {
        m_alarm = instant;
        ringIfDue();
    }
    /// The instant the alarm is set to.
    std::optional<Date> alarm() const { return m_alarm; }

private:
    void ringIfDue()
    {
        if (m_alarm && *m_alarm <= m_now) {
            m_alarm.reset();
            Q_EMIT rang();
        }
    }

    Date m_now;
    /// Far from zero, so that nothing takes its origin for a meaning.
    double m_monotonic = 1000;
    std::optional<Date> m_alarm;
};

} // namespace vesper::platform::doubles
