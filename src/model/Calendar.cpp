#include "model/Calendar.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesper {

namespace {
constexpr qint64 kSecondsPerDay = 86400;

QDateTime utcDateTime(double secondsSince1970)
{
    // Through the one saturating conversion: a stored instant may lie beyond any calendar.
    return Date(std::floor(secondsSince1970)).toDateTime();
}

// A zone's offset holds from one transition to the next, and the instants a thread asks about come in runs within
// one such span (a day's edges, a week of windows): the span last found answers them without asking the zone again.
// One per thread, so that calendars used on two threads share nothing.
struct OffsetSpan
{
    QTimeZone zone;
    qint64 from = 0;  // milliseconds since 1970, UTC, inclusive
    qint64 until = 0; // exclusive; empty while from == until
    int offset = 0;
};

thread_local OffsetSpan lastOffsetSpan;

// Between these instants (1900-2200) the local date and time are read from the offset directly; beyond them, and
// where the instant is held to a calendar's end, through QDateTime as before.
constexpr qint64 kDirectFrom = -2208988800LL * 1000;
constexpr qint64 kDirectUntil = 7258118400LL * 1000;
constexpr qint64 kMillisecondsPerDay = kSecondsPerDay * 1000;

qint64 wholeSecondMilliseconds(double secondsSince1970)
{
    return Date(std::floor(secondsSince1970)).clampedMilliseconds();
}
} // namespace

Calendar::Calendar(QTimeZone timeZone) : m_timeZone(timeZone.isValid() ? std::move(timeZone) : QTimeZone::utc()) {}

Calendar Calendar::current()
{
    return Calendar(QTimeZone::systemTimeZone());
}

int Calendar::offsetAt(double secondsSince1970) const
{
    const qint64 at = wholeSecondMilliseconds(secondsSince1970);
    OffsetSpan& span = lastOffsetSpan;
    if (at >= span.from && at < span.until && span.zone == m_timeZone)
        return span.offset;
    const QDateTime atTime = utcDateTime(secondsSince1970);
    const int offset = m_timeZone.offsetFromUtc(atTime);
    qint64 from = at;
    qint64 until = at + 1;
    if (!m_timeZone.hasTransitions()) {
        from = std::numeric_limits<qint64>::min();
        until = std::numeric_limits<qint64>::max();
    } else {
        // The last transition before the instant starts its span, unless the instant is itself a transition's.
        const QTimeZone::OffsetData before = m_timeZone.previousTransition(atTime);
        if (!before.atUtc.isValid())
            from = std::numeric_limits<qint64>::min();
        else if (const qint64 beforeAt = before.atUtc.toMSecsSinceEpoch();
                 beforeAt < at && m_timeZone.offsetFromUtc(before.atUtc) == offset)
            from = beforeAt;
        const QTimeZone::OffsetData after = m_timeZone.nextTransition(atTime);
        until = after.atUtc.isValid() ? std::max(after.atUtc.toMSecsSinceEpoch(), at + 1)
                                      : std::numeric_limits<qint64>::max();
    }
    span = OffsetSpan{m_timeZone, from, until, offset};
    return offset;
}

QDate Calendar::localDate(Date instant) const
{
    const qint64 at = wholeSecondMilliseconds(instant.secondsSince1970());
    if (at < kDirectFrom || at >= kDirectUntil)
        return utcDateTime(instant.secondsSince1970()).toTimeZone(m_timeZone).date();
    const qint64 local = at + qint64(offsetAt(instant.secondsSince1970())) * 1000;
    const qint64 days = local >= 0 ? local / kMillisecondsPerDay : -((-local - 1) / kMillisecondsPerDay) - 1;
    return QDate(1970, 1, 1).addDays(days);
}

QTime Calendar::localTime(Date instant) const
{
    const qint64 at = wholeSecondMilliseconds(instant.secondsSince1970());
    if (at < kDirectFrom || at >= kDirectUntil)
        return utcDateTime(instant.secondsSince1970()).toTimeZone(m_timeZone).time();
    const qint64 local = at + qint64(offsetAt(instant.secondsSince1970())) * 1000;
    const qint64 ofDay = ((local % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay;
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(ofDay));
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
