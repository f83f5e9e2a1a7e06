/*
 * Rewrites, in place, the recurring rules whose break count bears the mark of another usage day,
 * and marks them with today's start. That mark makes repeated calls harmless: a second call on the
 * same usage day finds it equal and changes nothing.
 */
#include "blocking/rules/DailyBreakReset.h"

#include "model/DayBoundary.h"

namespace vesper {

bool resetDailyRecurringBreaksIfNeeded(QList<RecurringBlock>& recurringBlocks, Date now, int dayStartHour,
                                       const Calendar& calendar)
{
    const Date today = dayStart(now, dayStartHour, calendar);
    bool changed = false;
    for (RecurringBlock& block : recurringBlocks) {
        if (block.condition.kind() == RecurringBlock::Condition::Kind::scheduled &&
            block.condition.window().startMinuteOfDay != block.condition.window().endMinuteOfDay)
            continue; // window rules get their breaks back per window occurrence instead
        if (block.breakLimitCount < 1 || block.breakDurationMinutes < 1)
            continue;
        // Tested for equality, not order, so a mark later than today, as after a clock set back,
        // is reset too.
        if (block.breakUsageDayStart == today)
            continue;
        RecurringBlock reset = block;
        reset.breaksUsedCount = block.activeBreakUntil && *block.activeBreakUntil > now ? 1 : 0;
        reset.breakUsageDayStart = today;
        block = RecurringBlock::make(reset);
        changed = true;
    }
    return changed;
}

} // namespace vesper
