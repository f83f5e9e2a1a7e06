#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"

#include <QList>

namespace vesper::trends {

/// The calendar questions of a trends analysis, asked once per piece of a session: the clock hour of an instant and
/// its interval, and the usage day that holds it. The zone's offsets over the analysed span are read once, so an
/// hour costs a search in a short table; usage days come from the day boundary itself and are remembered while the
/// instants asked about stay inside the last one.
class TrendsClock
{
public:
    /// A usage day and its weekday, 0 = Monday ... 6 = Sunday.
    struct UsageDay
    {
        DateInterval interval;
        int weekdayIndex = 0;
    };

    /// Instants outside the span are answered too, only more slowly.
    TrendsClock(const Calendar& calendar, int dayStartHour, const DateInterval& span);

    /// The wall-clock hour of the instant, 0...23.
    int hour(Date instant) const;
    /// The clock hour that holds the instant; an hour cut short by a change of the zone's offset ends there.
    DateInterval hourInterval(Date instant) const;
    /// The usage day that holds the instant.
    const UsageDay& usageDay(Date instant);

    const Calendar& calendar() const { return m_calendar; }
    int dayStartHour() const { return m_dayStartHour; }

private:
    /// The offset in force at the instant, and where the run of that offset begins and ends.
    struct OffsetRun
    {
        int offset = 0;
        double begins = 0;
        double ends = 0;
    };
    OffsetRun offsetRun(double secondsSince1970) const;

    Calendar m_calendar;
    int m_dayStartHour = 0;
    DateInterval m_span;
    int m_offsetBeforeSpan = 0;
    /// Instants (seconds since 1970) at which a new offset takes effect inside the span, and that offset.
    QList<double> m_transitionTimes;
    QList<int> m_transitionOffsets;
    UsageDay m_lastDay{{Date(1), Date(0)}, 0};
};

} // namespace vesper::trends
