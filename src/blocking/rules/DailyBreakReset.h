#pragma once

#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>

namespace vesper {

/// Gives usage-limit and always rules (and windows covering the whole day) their break allowance back once a
/// new usage day has begun: a rule whose counter belongs to another usage day gets 0 used breaks (1 when a
/// break is still running, which then counts as the new day's first) and today's usage-day start. Window rules
/// and rules without breaks are left alone. True when a rule was rewritten. Saves nothing: callers persist.
bool resetDailyRecurringBreaksIfNeeded(QList<RecurringBlock>& recurringBlocks, Date now, int dayStartHour,
                                       const Calendar& calendar);

} // namespace vesper
