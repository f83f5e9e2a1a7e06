#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/TodayUsage.h"
#include "model/Calendar.h"

namespace vesper {

/// Applies every queued strict unlock whose date has come: the block or rule stays as it is but is no longer
/// strict, and its request is cleared. The rows of the released groups are then softened where no remaining
/// strict rule holds them (usage is read only while an enabled usage-limit rule exists). A strict block without
/// a request is never touched. True when a block or rule was unlocked. Saves nothing: callers persist.
bool applyDueStrictUnlocks(BlockRules& rules, BlockedRows& rows, Date now, const Calendar& calendar, TodayUsage& usage);

} // namespace vesper
