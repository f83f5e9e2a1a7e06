#include "agent/daily/RecommendationDay.h"

#include "tracking/DayTimeline.h"

namespace vesper::agent {

namespace {

constexpr double kStartOffset = kRecommendationDayStartHour * 3600.0;

} // namespace

Date recommendationDayStart(Date instant, const Calendar& calendar)
{
    const QDate day = calendar.localDate(instant);
    const Date dayStart = calendar.startOfDay(day);
    const Date base = instant < dayStart + kStartOffset ? calendar.startOfDay(day.addDays(-1)) : dayStart;
    return base + kStartOffset;
}

QString recommendationDayKey(Date instant)
{
    return dayKey(recommendationDayStart(instant, Calendar::current()));
}

} // namespace vesper::agent
