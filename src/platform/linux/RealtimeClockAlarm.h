#pragma once

#include "platform/WallClockAlarm.h"

class QSocketNotifier;

namespace vesper::platform {

/// The wall-clock alarm of Linux: a timerfd on the real-time clock set to an absolute instant, which rings at that
/// instant of the wall clock even across a sleep, and which the kernel cancels whenever the clock is set
/// (TFD_TIMER_CANCEL_ON_SET): that is reported as a change of the wall clock. While no alarm is wanted it stays set
/// far ahead, only to hear of such changes. Without a timerfd it falls back to counting elapsed time.
class RealtimeClockAlarm final : public WallClockAlarm
{
public:
    explicit RealtimeClockAlarm(std::shared_ptr<const Clock> clock, QObject* parent = nullptr);
    ~RealtimeClockAlarm() override;

    void ringAt(std::optional<Date> instant) override;

private:
    void arm();
    void readTimer();

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::optional<Date> m_instant;
    /// Where there is no timerfd.
    ElapsedTimeAlarm* m_fallback = nullptr;
};

} // namespace vesper::platform
