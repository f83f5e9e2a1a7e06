#include "agent/daily/RecommendationDay.h"

#include "tracking/DayTimeline.h"

namespace vesper::agent {

Date recommendationDayStart(Date instant, const Calendar& calendar)
{
    // The hour on the wall clock, not hours elapsed since midnight: a day whose clocks change at night still begins
    // at 04:00.
    const QDate day = calendar.localDate(instant);
    const Date todayStart = calendar.instantAt(day, kRecommendationDayStartHour);
    return instant < todayStart ? calendar.instantAt(day.addDays(-1), kRecommendationDayStartHour) : todayStart;
}

QString recommendationDayKey(Date instant)
{
    return dayKey(recommendationDayStart(instant, Calendar::current()));
}

} // namespace vesper::agent
