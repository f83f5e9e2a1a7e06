/*
 * Answers, for a given instant, whether a rule holds, when a queued strict unlock takes effect and
 * whether a break runs. The functions keep no state: instant, groups, usage and calendar all come
 * in as arguments. isRecurringBlockInForce puts the enable flag and the pause in front of
 * recurringBlockApplies, which tests the condition alone. A date from queuedStrictUnlockDate goes
 * to isStrictUnlockDue, which takes a missing date as not due.
 */
#include "blocking/rules/RecurringActivity.h"

#include "model/TimeTexts.h"

#include <QLocale>
#include <QTime>

#include <algorithm>

namespace vesper {

namespace {
// In seconds, the unit in which an offset is added to a Date.
constexpr double kStrictUnlockDelay = 3600;
}

std::optional<Date> currentScheduledWindowEnd(qint64 startMinute, qint64 endMinute, Date now, const Calendar& calendar)
{
    if (startMinute == endMinute)
        return std::nullopt;
    const int current = calendar.minuteOfDay(now);
    QDate anchor = calendar.localDate(now);
    // A window past midnight that has begun today ends tomorrow. With 1320 to 420, minute 1380
    // gives tomorrow's 07:00, while minute 180 lies in the part begun yesterday and gives today's.
    // At minute 720 the window is not running and the result, today's 07:00, is already past.
    if (endMinute < startMinute && current >= startMinute)
        anchor = anchor.addDays(1);
    const qint64 end = std::clamp<qint64>(endMinute, 0, 1439);
    const Date result = calendar.instantAt(anchor, static_cast<int>(end / 60), static_cast<int>(end % 60),
                                           Calendar::RepeatedTime::Last);
    // When the calendar moves the end to another date, as a clock gap reaching over midnight can,
    // there is no end to report for the anchor day.
    if (calendar.localDate(result) != anchor)
        return std::nullopt;
    return result;
}

bool scheduledWindowContains(const ScheduledWindow& window, int minuteOfDay)
{
    const qint64 start = window.startMinuteOfDay;
    const qint64 end = window.endMinuteOfDay;
    if (start == end)
        return true;
    // Past midnight the window is two parts of one day, hence the "or": with 1320 to 420, minutes
    // 1380 and 419 are inside, 420 and 720 outside.
    if (end < start)
        return minuteOfDay >= start || minuteOfDay < end;
    return start <= minuteOfDay && minuteOfDay < end;
}

bool recurringBlockApplies(const RecurringBlock& block, Date now, const QList<AppGroup>& groups, const UsagePair& usage,
                           const Calendar& calendar)
{
    const RecurringBlock::Condition& condition = block.condition;
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::always:
        return true;
    case RecurringBlock::Condition::Kind::scheduled:
        return scheduledWindowContains(condition.window(), calendar.minuteOfDay(now));
    case RecurringBlock::Condition::Kind::usageLimit:
        // A rule whose group is not in the list does not apply. The other kinds never look at
        // usage, so their callers may pass empty figures.
        if (const AppGroup* group = findGroup(groups, block.groupID))
            return isUsageLimitReached(condition.minutesPerDay(), *group, usage);
        return false;
    }
    return false;
}

bool isRecurringBlockInForce(const RecurringBlock& block, Date now, const QList<AppGroup>& groups,
                             const UsagePair& usage, const Calendar& calendar)
{
    if (!block.isEnabled)
        return false;
    // The pause is over at its very end: when now equals temporaryDisableUntil, the condition
    // decides again.
    if (block.temporaryDisableUntil && *block.temporaryDisableUntil > now)
        return false;
    return recurringBlockApplies(block, now, groups, usage, calendar);
}

std::optional<Date> queuedStrictUnlockDate(const SessionBlock& block)
{
    if (!block.strictMode || !block.strictUnlockRequestedAt)
        return std::nullopt;
    // Requested at 14:00 for a block that ends at 14:20, the unlock comes at 14:20, not 15:00.
    return std::min(*block.strictUnlockRequestedAt + kStrictUnlockDelay, block.blockedUntil);
}

std::optional<Date> queuedStrictUnlockDate(const RecurringBlock& block, Date now, const Calendar& calendar)
{
    if (!block.strictMode || !block.strictUnlockRequestedAt)
        return std::nullopt;
    const Date due = *block.strictUnlockRequestedAt + kStrictUnlockDelay;
    if (block.condition.kind() == RecurringBlock::Condition::Kind::scheduled) {
        const ScheduledWindow& window = block.condition.window();
        if (window.startMinuteOfDay != window.endMinuteOfDay) {
            // Requested at 16:40 in a window ending at 17:00, the unlock is due at 17:00, not
            // 17:40. The end is worked out afresh from now, so once the window is over it can lie
            // in the past, which counts as due.
            const std::optional<Date> windowEnd =
                currentScheduledWindowEnd(window.startMinuteOfDay, window.endMinuteOfDay, now, calendar);
            if (windowEnd && *windowEnd < due)
                return windowEnd;
        }
    }
    return due;
}

bool isStrictUnlockDue(const std::optional<Date>& unlockDate, Date now)
{
    return unlockDate && now >= *unlockDate;
}

bool hasRunningBreak(qint64 breakLimitCount, qint64 breakDurationMinutes, const std::optional<Date>& activeBreakUntil,
                     Date now)
{
    return breakLimitCount >= 1 && breakDurationMinutes >= 1 && activeBreakUntil && *activeBreakUntil > now;
}

bool isBreakActive(const SessionBlock& block, Date now)
{
    return block.blockedUntil > now &&
           hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now);
}

const AppGroup* findGroup(const QList<AppGroup>& groups, const QUuid& id)
{
    const auto it = std::ranges::find_if(groups, [&](const AppGroup& group) { return group.id == id; });
    // Points into the caller's list, so it holds only while that list lives unchanged.
    return it == groups.end() ? nullptr : &*it;
}

QString displayDescription(const RecurringBlock::Condition& condition)
{
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::always:
        return QStringLiteral("Always on");
    case RecurringBlock::Condition::Kind::usageLimit:
        return QStringLiteral("Usage limit after %1m/day").arg(condition.minutesPerDay());
    case RecurringBlock::Condition::Kind::scheduled: {
        // A clock time, not an instant: a window at 02:30 reads 2:30 even on the day the clocks skip it.
        const auto timeText = [](qint64 minute) {
            // QTime has no 24:00, so a minute of 1440 or more is shown as 23:59 instead of an
            // invalid time.
            const qint64 clamped = std::clamp<qint64>(minute, 0, 1439);
            return shortTimeText(QTime(static_cast<int>(clamped / 60), static_cast<int>(clamped % 60)));
        };
        return QStringLiteral("Scheduled ") + timeText(condition.window().startMinuteOfDay) + u'-' +
               timeText(condition.window().endMinuteOfDay);
    }
    }
    return QString();
}

} // namespace vesper
