#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"

#include <QString>

namespace vesper::agent {

// The daily recommendation counts its days from 04:00 local time, whatever hour the user's usage day begins at.

/// The hour of the local clock at which a recommendation day begins.
inline constexpr int kRecommendationDayStartHour = 4;

/// The start of the recommendation day that holds the instant: 04:00 of its calendar day, or of the day before when
/// the instant is earlier than that. 04:00 is read on the wall clock, also on the days the clocks change.
Date recommendationDayStart(Date instant, const Calendar& calendar);

/// The "yyyy-MM-dd" key of the recommendation day that holds the instant, in the system's time zone.
QString recommendationDayKey(Date instant);

} // namespace vesper::agent
