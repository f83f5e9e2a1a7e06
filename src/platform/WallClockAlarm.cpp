#include "platform/WallClockAlarm.h"

#include "platform/Clock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vesper::platform {

ElapsedTimeAlarm::ElapsedTimeAlarm(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &WallClockAlarm::rang);
}

void ElapsedTimeAlarm::ringAt(std::optional<Date> instant)
{
    if (!instant) {
        m_timer->stop();
        return;
    }
    // A QTimer waits at most about 24 days; one that rings early only has the caller look again.
    const double milliseconds = std::ceil((*instant - m_clock->now()) * 1000);
    m_timer->start(static_cast<int>(std::clamp(milliseconds, 0.0, 86400.0 * 1000)));
}

} // namespace vesper::platform
