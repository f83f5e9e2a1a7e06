#pragma once

#include "blocking/rules/UsageLimits.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>

#include <optional>

namespace vesper {

/// End of the occurrence of a daily window that belongs to now's calendar day (for a window past midnight
/// that is running, the next morning). Nothing for a window whose start equals its end. A repeated end time
/// counts at its later occurrence, an end time inside a daylight-saving gap at the end of the gap.
std::optional<Date> currentScheduledWindowEnd(qint64 startMinute, qint64 endMinute, Date now, const Calendar& calendar);

/// Whether the window holds the minute: the start minute belongs to it, the end minute does not.
bool scheduledWindowContains(const ScheduledWindow& window, int minuteOfDay);

/// Whether the rule's condition holds now. Enable flag and temporary disable are not part of it.
bool recurringBlockApplies(const RecurringBlock& block, Date now, const QList<AppGroup>& groups, const UsagePair& usage,
                           const Calendar& calendar);

/// Enabled, not paused, and its condition holds.
bool isRecurringBlockInForce(const RecurringBlock& block, Date now, const QList<AppGroup>& groups,
                             const UsagePair& usage, const Calendar& calendar);

/// When a queued unlock of a strict one-time block takes effect: an hour after the request, or at its end.
std::optional<Date> queuedStrictUnlockDate(const SessionBlock& block);
/// When a queued unlock of a strict rule takes effect: an hour after the request, or at the end of the
/// current window occurrence when that comes first.
std::optional<Date> queuedStrictUnlockDate(const RecurringBlock& block, Date now, const Calendar& calendar);

/// The unlock date exists and has been reached.
bool isStrictUnlockDue(const std::optional<Date>& unlockDate, Date now);

/// Breaks are allowed (at least one break of at least one minute) and one runs past now.
bool hasRunningBreak(qint64 breakLimitCount, qint64 breakDurationMinutes, const std::optional<Date>& activeBreakUntil,
                     Date now);

/// A break of the one-time block is running now, and the block itself has not ended.
bool isBreakActive(const SessionBlock& block, Date now);

/// The first group with the id, if any.
const AppGroup* findGroup(const QList<AppGroup>& groups, const QUuid& id);

/// The rule's condition as the rules list shows it: "Scheduled 9:00 AM-5:00 PM", "Usage limit after 30m/day",
/// "Always on". Times use the locale's short time format.
QString displayDescription(const RecurringBlock::Condition& condition);

} // namespace vesper
