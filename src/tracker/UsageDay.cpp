/*
 * Keeps the current usage day, the shown date and the start hour that separates one day from the
 * next. After construction, day calculations read the hour from m_settings, so a change of
 * settings moves them all together. A new hour waits as a pending change until applyPendingChange
 * runs at or after its time. Settings and selection change through m_publisher, while the last
 * observed day start is plain state that followRollover compares against.
 */
#include "tracker/UsageDay.h"

#include "model/DayBoundary.h"
#include "tracking/DayTimeline.h"

namespace vesper::tracker {

// No stored settings exist yet, so the default start hour is used. Members initialise in
// declaration order: m_calendar must stay ahead of m_lastObservedDayStart, and that ahead of
// m_selectedDate.
UsageDay::UsageDay(Calendar calendar, const FieldPublisher& publisher, Date now)
    : m_calendar(std::move(calendar)), m_publisher(publisher),
      m_lastObservedDayStart(vesper::dayStart(now, kDefaultDayStartHour, m_calendar)),
      m_selectedDate(m_lastObservedDayStart)
{
}

Date UsageDay::dayStart(Date date) const
{
    return vesper::dayStart(date, startHour(), m_calendar);
}

DateInterval UsageDay::interval(Date date) const
{
    return usageDayInterval(date, startHour(), m_calendar);
}

Date UsageDay::boundaryInstant(Date date) const
{
    return dayBoundaryInstant(date, startHour(), m_calendar);
}

QString UsageDay::selectedDayKey() const
{
    return dayKey(selectedDayInterval().start);
}

void UsageDay::replaceSettings(const DayBoundarySettings& settings)
{
    m_publisher.publish(m_settings, settings, Field::DayBoundarySettings);
}

DayBoundarySettings dayBoundarySettingsAt(DayBoundarySettings settings, Date now)
{
    if (!settings.pendingStartHour || !settings.pendingEffectiveAt || now < *settings.pendingEffectiveAt)
        return settings;
    settings.startHour = static_cast<int>(*settings.pendingStartHour);
    settings.pendingStartHour.reset();
    settings.pendingEffectiveAt.reset();
    return settings;
}

bool UsageDay::applyPendingChange(Date now)
{
    DayBoundarySettings changed = dayBoundarySettingsAt(m_settings, now);
    if (changed == m_settings)
        return false;
    m_publisher.publish(m_settings, std::move(changed), Field::DayBoundarySettings);
    return true;
}

UsageDay::StartHourRequest UsageDay::requestStartHour(int hour, Date now)
{
    if (!isAllowedDayStartHour(hour))
        return StartHourRequest::refused;
    // A change already due must count first, or the hour would be compared with a start hour that
    // has run out.
    applyPendingChange(now);

    DayBoundarySettings settings = m_settings;
    if (hour == settings.startHour) {
        if (!settings.pendingStartHour && !settings.pendingEffectiveAt)
            return StartHourRequest::unchanged;
        settings.pendingStartHour.reset();
        settings.pendingEffectiveAt.reset();
    } else {
        // Replaces an earlier pending hour and restarts the delay, even when the same hour is
        // asked for again later.
        settings.pendingStartHour = hour;
        settings.pendingEffectiveAt = now + kDayBoundaryChangeDelay;
    }
    if (settings == m_settings)
        return StartHourRequest::unchanged;
    m_publisher.publish(m_settings, settings, Field::DayBoundarySettings);
    return StartHourRequest::changed;
}

void UsageDay::selectDayOf(Date now)
{
    m_lastObservedDayStart = dayStart(now);
    select(m_lastObservedDayStart);
}

bool UsageDay::followRollover(Date now)
{
    const Date start = dayStart(now);
    if (start == m_lastObservedDayStart)
        return false;
    // Worked out before m_lastObservedDayStart moves, or the ended day could not be recognised.
    const bool wasLookingAtEndedDay = dayStart(m_selectedDate) == m_lastObservedDayStart;
    m_lastObservedDayStart = start;
    if (!wasLookingAtEndedDay)
        return false;
    select(now);
    return true;
}

void UsageDay::select(Date date)
{
    m_publisher.publish(m_selectedDate, date, Field::SelectedDate);
}

} // namespace vesper::tracker
