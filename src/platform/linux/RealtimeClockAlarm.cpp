/*
 * Rings at an instant of the wall clock by watching a timerfd through a socket notifier. ringAt()
 * keeps the wanted instant and arm() writes it to the timer; readTimer() runs when the descriptor
 * becomes readable and tells a changed clock from an expiry. If the timer cannot be created, an
 * ElapsedTimeAlarm takes the requests and its rang() is passed on.
 */
#include "platform/linux/RealtimeClockAlarm.h"

#include "platform/Logging.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// Where the timer waits while no alarm is wanted: far ahead, yet well inside what the kernel's times hold.
constexpr double kFarAhead = 7'258'118'400; // 2200-01-01

} // namespace

RealtimeClockAlarm::RealtimeClockAlarm(std::shared_ptr<const Clock> clock, QObject* parent, TimerFileCalls calls)
    : WallClockAlarm(parent), m_calls(std::move(calls))
{
    if (!m_calls.read)
        m_calls.read = ::read;
    m_descriptor = m_calls.create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor < 0) {
        qCWarning(logging::platform, "timerfd_create failed (errno %d); changes of the wall clock are not noticed",
                  errno);
        m_fallback = new ElapsedTimeAlarm(std::move(clock));
        m_fallback->setParent(this);
        connect(m_fallback, &WallClockAlarm::rang, this, &WallClockAlarm::rang);
        return;
    }
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_descriptor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &RealtimeClockAlarm::readTimer);
    arm();
}

RealtimeClockAlarm::~RealtimeClockAlarm()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void RealtimeClockAlarm::ringAt(std::optional<Date> instant)
{
    if (m_fallback) {
        m_fallback->ringAt(instant);
        return;
    }
    m_instant = instant;
    arm();
}

void RealtimeClockAlarm::arm()
{
    // A time of zero would disarm the timer, so instants at or before 1970 become one nanosecond
    // after it, which is long past and rings.
    const double at = m_instant ? std::max(m_instant->secondsSince1970(), 1e-9) : kFarAhead;
    double whole = 0;
    const double fraction = std::modf(at, &whole);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    // 100.25 becomes 100 s and 250,000,000 ns. The cap keeps the nanoseconds below a full second,
    // which the kernel would refuse.
    spec.it_value.tv_nsec = static_cast<long>(std::min(fraction * 1e9, 999'999'999.0));
    // An instant already past rings at once.
    if (m_calls.setTime(m_descriptor, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, spec) < 0)
        qCWarning(logging::platform, "timerfd_settime failed (errno %d)", errno);
}

void RealtimeClockAlarm::readTimer()
{
    std::uint64_t expirations = 0;
    const ssize_t bytes = m_calls.read(m_descriptor, &expirations, sizeof expirations);
    if (bytes < 0 && errno == ECANCELED) {
        // The clock was set: the timer is set again to the same instant of the new clock.
        arm();
        Q_EMIT wallClockChanged();
        return;
    }
    // Without a wanted instant, an expiry is the far-ahead one and rings nobody; a read that
    // brought no count is ignored too.
    if (bytes != sizeof expirations || !m_instant)
        return;
    // Cleared before the signal goes out, so that a receiver may call ringAt() at once without its
    // new instant being lost.
    m_instant.reset();
    arm();
    Q_EMIT rang();
}

} // namespace vesper::platform
