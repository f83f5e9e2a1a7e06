#include "model/Calendar.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace vesper {

namespace {
constexpr qint64 kSecondsPerDay = 86400;

QDateTime utcDateTime(double secondsSince1970)
{
    // Through the one saturating conversion: a stored instant may lie beyond any calendar.
    return Date(std::floor(secondsSince1970)).toDateTime();
}
} // namespace

Calendar::Calendar(QTimeZone timeZone) : m_timeZone(timeZone.isValid() ? std::move(timeZone) : QTimeZone::utc()) {}

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone());
}

int Calendar::offsetAt(double secondsSince1970) const
{
    return m_timeZone.offsetFromUtc(utcDateTime(secondsSince1970));
}

QDate Calendar::localDate(Date instant) const
{
    return utcDateTime(instant.secondsSince1970()).toTimeZone(m_timeZone).date();
}

QTime Calendar::localTime(Date instant) const
{
    return utcDateTime(instant.secondsSince1970()).toTimeZone(m_timeZone).time();
}

int Calendar::minuteOfDay(Date instant) const
{
    const QTime time = localTime(instant);
    return std::clamp(time.hour() * 60 + time.minute(), 0, 1439);
}

Date Calendar::addingDays(Date instant, int days) const
{
    const QTime time = localTime(instant);
    const double fraction = instant.secondsSince1970() - std::floor(instant.secondsSince1970());
    const Date wholeMinute = instantAt(localDate(instant).addDays(days), time.hour(), time.minute());
    return wholeMinute + time.second() + fraction;
}

Date Calendar::startOfDay(QDate day) const
{
    return instantAt(day, 0, 0, RepeatedTime::First);
}

Date Calendar::instantAt(QDate day, int hour, int minute, RepeatedTime repeated) const
{
    // The wall time as if the zone were UTC; real instants are this minus the offset in force then.
    const double wall = static_cast<double>(QDate(1970, 1, 1).daysTo(day) * kSecondsPerDay + hour * 3600 + minute * 60);

    // Offsets that can be in force around this wall time: the zone's offsets a day either side cover
    // every transition of the day.
    int offsets[] = {offsetAt(wall - kSecondsPerDay), offsetAt(wall), offsetAt(wall + kSecondsPerDay)};
    std::optional<double> first;
    std::optional<double> last;
    for (const int offset : offsets) {
        const double candidate = wall - offset;
        if (offsetAt(candidate) != offset)
            continue;
        if (!first || candidate < *first)
            first = candidate;
        if (!last || candidate > *last)
            last = candidate;
    }
    if (first)
        return Date(repeated == RepeatedTime::First ? *first : *last);

    // A daylight-saving gap: the wall time never shows; the next existing time is the moment the clock jumps.
    // Read with the offset after the jump, the wall time lies just before the jump.
    const int offsetAfter = *std::max_element(std::begin(offsets), std::end(offsets));
    const QTimeZone::OffsetData transition = m_timeZone.nextTransition(utcDateTime(wall - offsetAfter));
    if (transition.atUtc.isValid())
        return Date::fromDateTime(transition.atUtc);
    return Date(wall - offsetAfter);
}

} // namespace vesper
