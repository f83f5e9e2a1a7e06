#pragma once

#include "platform/WallClockAlarm.h"

#include <functional>

#include <sys/timerfd.h>
#include <sys/types.h>

class QSocketNotifier;

namespace vesper::platform {

/// The timer file's system calls. Tests play the kernel's part through them where a test may not act: the system's
/// clock is never set by a test.
struct TimerFileCalls
{
    std::function<int(int clock, int flags)> create = ::timerfd_create;
    std::function<int(int descriptor, int flags, const itimerspec& value)> setTime = [](int descriptor, int flags,
                                                                                        const itimerspec& value) {
        return ::timerfd_settime(descriptor, flags, &value, nullptr);
    };
    /// As read(2): the count of expirations, or -1 with errno (ECANCELED once the clock was set).
    std::function<ssize_t(int descriptor, void* buffer, size_t size)> read;
};

/// The wall-clock alarm of Linux: a timerfd on the real-time clock set to an absolute instant, which rings at that
/// instant of the wall clock even across a sleep, and which the kernel cancels whenever the clock is set
/// (TFD_TIMER_CANCEL_ON_SET): that is reported as a change of the wall clock. While no alarm is wanted it stays set
/// far ahead, only to hear of such changes. Without a timerfd it falls back to counting elapsed time.
class RealtimeClockAlarm final : public WallClockAlarm
{
public:
    explicit RealtimeClockAlarm(std::shared_ptr<const Clock> clock, QObject* parent = nullptr,
                                TimerFileCalls calls = {});
    ~RealtimeClockAlarm() override;

    void ringAt(std::optional<Date> instant) override;

private:
    void arm();
    void readTimer();

    TimerFileCalls m_calls;
    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::optional<Date> m_instant;
    /// Where there is no timerfd.
    ElapsedTimeAlarm* m_fallback = nullptr;
};

} // namespace vesper::platform
