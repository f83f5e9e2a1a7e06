#pragma once

#include "platform/Date.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace vesper {

/// Gregorian calendar arithmetic in one time zone. Wall-clock times that fall into a daylight-saving gap
/// resolve to the first instant after the gap; times that occur twice resolve as the caller asks.
class Calendar
{
public:
    enum class RepeatedTime { First, Last };

    explicit Calendar(QTimeZone timeZone);
    /// The user's calendar in the system time zone.
    static Calendar current();

    const QTimeZone& timeZone() const { return m_timeZone; }

    /// The calendar day that holds the instant.
    QDate localDate(Date instant) const;
    /// The wall-clock time of the instant.
    QTime localTime(Date instant) const;
    /// Hour x 60 + minute of the instant, 0...1439.
    int minuteOfDay(Date instant) const;
    /// The first instant of the day (midnight, or the end of a gap that swallows it).
    Date startOfDay(QDate day) const;
    Date startOfDay(Date instant) const { return startOfDay(localDate(instant)); }
    /// The instant at which the day's wall clock shows hour:minute:00.
    Date instantAt(QDate day, int hour, int minute = 0, RepeatedTime repeated = RepeatedTime::First) const;

    /// The instant days later (earlier when negative) at the same wall-clock time; where that time does not exist
    /// on the new day, the instant after the gap.
    Date addingDays(Date instant, int days) const;

    bool operator==(const Calendar& other) const { return m_timeZone == other.m_timeZone; }

private:
    int offsetAt(double secondsSince1970) const;

    QTimeZone m_timeZone;
};

} // namespace vesper
