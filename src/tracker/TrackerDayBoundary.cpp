/*
 * Assigns instants to usage days that begin at a configurable hour, and changes that hour only
 * after a delay. Setting a new hour records it as pending, and applyPendingDayBoundaryChange puts
 * it in force once its instant has come. The conversions read the start hour in force, so the same
 * date can fall on another usage day after a change is applied.
 */
#include "tracker/AppUsageTracker.h"

#include "model/DayBoundary.h"

namespace vesper {

Date AppUsageTracker::usageDayStart(Date date) const
{
    return dayStart(date, m_dayBoundarySettings.startHour, m_calendar);
}

DateInterval AppUsageTracker::usageDayInterval(Date date) const
{
    return vesper::usageDayInterval(date, m_dayBoundarySettings.startHour, m_calendar);
}

Date AppUsageTracker::dayBoundaryInstant(Date date) const
{
    return vesper::dayBoundaryInstant(date, m_dayBoundarySettings.startHour, m_calendar);
}

bool AppUsageTracker::isSameUsageDay(Date a, Date b) const
{
    return usageDayStart(a) == usageDayStart(b);
}

bool AppUsageTracker::applyPendingDayBoundaryChange(Date now)
{
    const DayBoundarySettings& settings = m_dayBoundarySettings;
    // Both halves are needed; an hour without an instant, or the reverse, counts as no pending
    // change.
    if (!settings.pendingStartHour || !settings.pendingEffectiveAt)
        return false;
    // The effective instant itself already counts as due.
    if (now < *settings.pendingEffectiveAt)
        return false;
    DayBoundarySettings changed = settings;
    changed.startHour = static_cast<int>(*settings.pendingStartHour);
    changed.pendingStartHour.reset();
    changed.pendingEffectiveAt.reset();
    // This publishes without saving; loadPersistedBlockingState uses the returned true to decide
    // that the document must be written again.
    publish(m_dayBoundarySettings, changed, Field::DayBoundarySettings);
    return true;
}

void AppUsageTracker::setDayBoundaryStartHour(int hour)
{
    if (!isAllowedDayStartHour(hour)) {
        setErrorMessage(QStringLiteral("That reset time is not available."));
        return;
    }
    const Date now = this->now();
    // A change that is already due takes effect first, so the request is compared with the right
    // hour. With hour 4 in force and a due change to 6, asking for 6 finds 6 in force and starts
    // no new delay.
    applyPendingDayBoundaryChange(now);

    DayBoundarySettings settings = m_dayBoundarySettings;
    if (hour == settings.startHour) {
        if (!settings.pendingStartHour && !settings.pendingEffectiveAt)
            return;
        // Choosing the hour already in force calls off a waiting change at once, with no delay.
        settings.pendingStartHour.reset();
        settings.pendingEffectiveAt.reset();
    } else {
        settings.pendingStartHour = hour;
        // A new request replaces the waiting one and the delay counts from now, even when the same
        // hour is asked for again.
        settings.pendingEffectiveAt = now + kDayBoundaryChangeDelay;
    }
    if (settings == m_dayBoundarySettings)
        return;
    publish(m_dayBoundarySettings, settings, Field::DayBoundarySettings);
    persistBlockingState();
}

} // namespace vesper
