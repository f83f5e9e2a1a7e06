/*
 * Finds the clock hour, the hour's interval and the usage day of an instant while asking the time
 * zone as little as possible. The constructor reads the UTC offsets around a span into two
 * parallel lists. The hour calls get their offset from offsetRun, which searches those lists, and
 * do the rest by arithmetic. The usage day is worked out by the day boundary code, and the last
 * answer is kept, which pays off when instants are asked in time order.
 */
#include "trends/TrendsClock.h"

#include "model/DayBoundary.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesper::trends {

namespace {

constexpr double kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400;
/// Offsets are read a little beyond the span, so that an instant near its ends needs no fallback.
constexpr double kSpanMargin = 2 * kSecondsPerDay;

// fmod keeps the sign of the value, and local seconds before 1970 are negative: -1 in a day
// becomes 86399, so its hour is 23 and not 0.
double floorMod(double value, double modulus)
{
    const double remainder = std::fmod(value, modulus);
    return remainder < 0 ? remainder + modulus : remainder;
}

} // namespace

TrendsClock::TrendsClock(const Calendar& calendar, int dayStartHour, const DateInterval& span)
    : m_calendar(calendar),
      m_dayStartHour(dayStartHour), m_span{span.start - kSpanMargin, std::max(span.start, span.end) + kSpanMargin}
{
    const QTimeZone& zone = m_calendar.timeZone();
    const QDateTime from = m_span.start.toDateTime();
    const QDateTime to = m_span.end.toDateTime();
    // Has to be set before the early return: in a zone without transitions the lists stay empty
    // and this offset serves the whole span.
    m_offsetBeforeSpan = zone.offsetFromUtc(from);
    if (!zone.hasTransitions())
        return;
    for (const QTimeZone::OffsetData& transition : zone.transitions(from, to)) {
        const double at = double(transition.atUtc.toMSecsSinceEpoch()) / 1000;
        // A change exactly at the span's start is already part of m_offsetBeforeSpan.
        if (at <= m_span.start.secondsSince1970())
            continue;
        // Both lists grow together, so one index serves both, and the times must stay ascending
        // for the binary search in offsetRun.
        m_transitionTimes.append(at);
        m_transitionOffsets.append(transition.offsetFromUtc);
    }
}

TrendsClock::OffsetRun TrendsClock::offsetRun(double seconds) const
{
    constexpr double kForever = std::numeric_limits<double>::infinity();
    if (seconds < m_span.start.secondsSince1970() || seconds >= m_span.end.secondsSince1970()) {
        // Outside the table: the zone itself, and a run of one instant, so that callers ask again.
        const QDateTime at = Date(std::floor(seconds)).toDateTime();
        const int offset = m_calendar.timeZone().offsetFromUtc(at);
        // previousTransition looks strictly before the given time; the extra millisecond lets it
        // find a change that happens exactly at this instant.
        const QTimeZone::OffsetData previous = m_calendar.timeZone().previousTransition(at.addMSecs(1));
        const QTimeZone::OffsetData next = m_calendar.timeZone().nextTransition(at);
        return {offset, previous.atUtc.isValid() ? double(previous.atUtc.toMSecsSinceEpoch()) / 1000 : -kForever,
                next.atUtc.isValid() ? double(next.atUtc.toMSecsSinceEpoch()) / 1000 : kForever};
    }
    // Transitions are whole seconds, and a wall clock reads the whole second of an instant.
    const double whole = std::floor(seconds);
    // Finds the first change after the instant, so an instant exactly at a change has the new
    // offset. With changes at 100 and 200, second 100 gives index 1, the offset at index 0 and the
    // run from 100 to 200.
    const auto after = std::upper_bound(m_transitionTimes.cbegin(), m_transitionTimes.cend(), whole);
    const qsizetype index = after - m_transitionTimes.cbegin();
    const int offset = index == 0 ? m_offsetBeforeSpan : m_transitionOffsets[index - 1];
    const double begins = index == 0 ? m_span.start.secondsSince1970() : m_transitionTimes[index - 1];
    const double ends = index == m_transitionTimes.size() ? m_span.end.secondsSince1970() : m_transitionTimes[index];
    return {offset, begins, ends};
}

int TrendsClock::hour(Date instant) const
{
    const double seconds = std::floor(instant.secondsSince1970());
    const double local = seconds + offsetRun(seconds).offset;
    return static_cast<int>(floorMod(local, kSecondsPerDay) / kSecondsPerHour);
}

DateInterval TrendsClock::hourInterval(Date instant) const
{
    const double seconds = instant.secondsSince1970();
    const OffsetRun run = offsetRun(seconds);
    const double local = std::floor(seconds) + run.offset;
    // Rounded down in local time, then taken back to UTC. With an offset of 19800 s, second 1800
    // is local 21600, a full hour, so the interval starts at 1800 and not at 0.
    const double start = local - floorMod(local, kSecondsPerHour) - run.offset;
    // Cut at offset changes, so that one interval never mixes two offsets.
    return {Date(std::max(start, run.begins)), Date(std::min(start + kSecondsPerHour, run.ends))};
}

// The reference shows the remembered day, which a later call for another day overwrites.
const TrendsClock::UsageDay& TrendsClock::usageDay(Date instant)
{
    if (instant >= m_lastDay.interval.start && instant < m_lastDay.interval.end)
        return m_lastDay;
    const DateInterval interval = usageDayInterval(instant, m_dayStartHour, m_calendar);
    // dayOfWeek runs from 1 for Monday to 7, so the index runs from 0 to 6 and fits the weekday
    // arrays.
    m_lastDay = {interval, m_calendar.localDate(interval.start).dayOfWeek() - 1};
    return m_lastDay;
}

} // namespace vesper::trends
