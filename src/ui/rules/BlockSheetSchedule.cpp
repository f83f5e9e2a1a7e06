/*
 * Translates between the sheet's recurring fields and the condition a rule stores. One direction
 * builds a condition from the mode and times, the other copies a stored condition back into them.
 * A usage limit's minutes pass through as an argument and are not kept here.
 */
#include "ui/rules/BlockSheetSchedule.h"

#include "ui/rules/BlockSheetDurations.h"

#include <algorithm>

namespace vesper::ui {

const QList<RecurringConditionFields::Mode>& RecurringConditionFields::allModes()
{
    static const QList<Mode> modes{Mode::always, Mode::scheduled, Mode::usageLimit};
    return modes;
}

QString RecurringConditionFields::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::always:
        return QStringLiteral("Always");
    case Mode::scheduled:
        return QStringLiteral("Scheduled");
    // Leaves the switch for the final return, so a string is returned on every path.
    case Mode::usageLimit:
        break;
    }
    return QStringLiteral("Usage Limit");
}

RecurringBlock::Condition RecurringConditionFields::condition(qint64 usageLimitMinutes) const
{
    switch (mode) {
    case Mode::always:
        break;
    case Mode::scheduled:
        // Each end is clamped on its own to 0...1439, the minutes of one day, and the two are not
        // sorted: a start of 1320 with an end of 360 stays that way.
        return RecurringBlock::Condition::scheduled(
            {.startMinuteOfDay = std::clamp<qint64>(minuteOfDay(startTime), 0, 1439),
             .endMinuteOfDay = std::clamp<qint64>(minuteOfDay(endTime), 0, 1439)});
    case Mode::usageLimit:
        return RecurringBlock::Condition::usageLimit(usageLimitMinutes);
    }
    return RecurringBlock::Condition::always();
}

void RecurringConditionFields::takeOver(const RecurringBlock::Condition& condition)
{
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::scheduled:
        mode = Mode::scheduled;
        takeOverWindow(condition.window().startMinuteOfDay, condition.window().endMinuteOfDay);
        break;
    case RecurringBlock::Condition::Kind::usageLimit:
        // The minutes are not read here, so the caller must take them from the condition; the
        // start and end times keep their earlier values.
        mode = Mode::usageLimit;
        break;
    case RecurringBlock::Condition::Kind::always:
        mode = Mode::always;
        break;
    }
}

// Leaves the mode alone; a caller that wants the window to apply must set it as well.
void RecurringConditionFields::takeOverWindow(qint64 startMinuteOfDay, qint64 endMinuteOfDay)
{
    startTime = timeFromMinuteOfDay(startMinuteOfDay);
    endTime = timeFromMinuteOfDay(endMinuteOfDay);
}

} // namespace vesper::ui
