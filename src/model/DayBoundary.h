#pragma once

#include "model/Calendar.h"

namespace vesper {

/// Usage days begin at a start hour of local time, not at midnight.
inline constexpr int kDefaultDayStartHour = 4;
/// A new start hour takes effect this many seconds after it is chosen.
inline constexpr double kDayBoundaryChangeDelay = 86400;

/// The start of the usage day that holds the instant. On a day whose start hour falls into a
/// daylight-saving gap the day begins at the end of the gap; a repeated hour counts at its first occurrence.
Date dayStart(Date instant, int startHour, const Calendar& calendar);
/// The start hour on the calendar day of the instant.
Date dayBoundaryInstant(Date instant, int startHour, const Calendar& calendar);
/// The usage day that holds the instant: 23 or 25 hours on daylight-saving days, never under 60 s.
DateInterval usageDayInterval(Date instant, int startHour, const Calendar& calendar);

} // namespace vesper
