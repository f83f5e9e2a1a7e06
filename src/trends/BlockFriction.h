#pragma once

#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "platform/Date.h"

#include <QList>

namespace vesper::trends {

/// How long back the friction of rules is looked at, at most: 30 days.
inline constexpr double kFrictionWindow = 2'592'000;

/// The rules the user fought: paused at least three times, or deleted while they blocked, since the later of the
/// period start and 30 days before now; most friction first (a deletion weighs as three pauses). Pauses are counted
/// per usage day for the peak.
QList<BlockFrictionInsight> blockFrictionInsights(const QList<BlockRuleEventRecord>& events, Date periodStart, Date now,
                                                  int dayStartHour, const Calendar& calendar);

} // namespace vesper::trends
