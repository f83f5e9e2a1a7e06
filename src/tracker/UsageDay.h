#pragma once

#include "model/BlockModel.h"
#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracker/PublishedFields.h"

#include <QString>

namespace vesper::tracker {

/// The settings in effect at now: a pending start hour made current once its time has come.
DayBoundarySettings dayBoundarySettingsAt(DayBoundarySettings settings, Date now);

/// Which usage day it is and which one is shown. Owns the calendar, the day-boundary settings (the start hour and a
/// pending change of it), the start of the day last observed, and the selected date.
class UsageDay
{
public:
    UsageDay(Calendar calendar, const FieldPublisher& publisher, Date now);

    const Calendar& calendar() const { return m_calendar; }
    const DayBoundarySettings& settings() const { return m_settings; }
    int startHour() const { return static_cast<int>(m_settings.startHour); }
    Date selectedDate() const { return m_selectedDate; }
    Date lastObservedDayStart() const { return m_lastObservedDayStart; }

    Date dayStart(Date date) const;
    DateInterval interval(Date date) const;
    Date boundaryInstant(Date date) const;
    bool isSameDay(Date a, Date b) const { return dayStart(a) == dayStart(b); }
    DateInterval selectedDayInterval() const { return interval(m_selectedDate); }
    /// The cache key of the selected day.
    QString selectedDayKey() const;

    /// Settings as they were stored; the pending change is applied by the caller when due.
    void replaceSettings(const DayBoundarySettings& settings);
    /// Makes a pending start hour current once its time has come. True when it did.
    bool applyPendingChange(Date now);

    enum class StartHourRequest { refused, unchanged, changed };
    /// Asks for a new start hour, effective a day later; asking for the current hour withdraws a pending change.
    StartHourRequest requestStartHour(int hour, Date now);

    /// The day that holds now is the one observed, and the one shown.
    void selectDayOf(Date now);
    /// Notes the day that holds now as observed without changing the selection.
    void observeDayOf(Date now) { m_lastObservedDayStart = dayStart(now); }
    /// When a new usage day has begun since the last observation: notes it, and moves the selection along when it
    /// showed the day that ended. True when the selection moved.
    bool followRollover(Date now);
    void select(Date date);

private:
    Calendar m_calendar;
    const FieldPublisher& m_publisher;
    DayBoundarySettings m_settings;
    Date m_lastObservedDayStart;
    Date m_selectedDate;
};

} // namespace vesper::tracker
