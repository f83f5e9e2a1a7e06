/*
 * Finds the usage day around an instant, stepping by calendar dates rather than fixed 24-hour
 * spans.
 */
#include "model/DayBoundary.h"

#include <algorithm>

namespace vesper {

Date dayStart(Date instant, int startHour, const Calendar& calendar)
{
    const QDate day = calendar.localDate(instant);
    if (startHour < 1)
        return calendar.startOfDay(day);
    const Date boundary = calendar.instantAt(day, startHour);
    if (instant >= boundary)
        return boundary;
    // With start hour 4, 02:00 on the 10th lies before that day's boundary and belongs to the day
    // begun on the 9th.
    return calendar.instantAt(day.addDays(-1), startHour);
}

Date dayBoundaryInstant(Date instant, int startHour, const Calendar& calendar)
{
    const QDate day = calendar.localDate(instant);
    if (startHour < 1)
        return calendar.startOfDay(day);
    return calendar.instantAt(day, startHour);
}

DateInterval usageDayInterval(Date instant, int startHour, const Calendar& calendar)
{
    const Date start = dayStart(instant, startHour, calendar);
    // Counted from the start's date, because the instant's own date may already be the next one
    // and would give an end one day late.
    const QDate nextDay = calendar.localDate(start).addDays(1);
    const Date boundary = startHour < 1 ? calendar.startOfDay(nextDay) : calendar.instantAt(nextDay, startHour);
    const Date minimumEnd = start + 60;
    return {start, minimumEnd >= boundary ? minimumEnd : boundary};
}

} // namespace vesper
