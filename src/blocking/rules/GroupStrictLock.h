#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/TodayUsage.h"
#include "model/Calendar.h"

#include <QUuid>

namespace vesper {

/// Whether the group's targets must stay: a strict one-time block of it runs and its unlock is not due, a
/// one-time block of it is on a break, a strict recurring rule of it is in force and its unlock is not due, or a
/// recurring rule of it in force is on a break. Today's usage is read once, and only when the group has an
/// enabled usage-limit rule that is strict or allows breaks.
bool isGroupStrictLocked(const QUuid& groupID, const BlockRules& rules, Date now, const Calendar& calendar,
                         TodayUsage& usage);

} // namespace vesper
