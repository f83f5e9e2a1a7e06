#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"

#include <QList>
#include <QSet>

#include <optional>

namespace vesper {

/// The latest end of a hard, locked row that lies strictly after now.
std::optional<Date> latestHardLockedEnd(const QList<BlockedApp>& rows, Date now);
std::optional<Date> latestHardLockedEnd(const QList<BlockedWebsite>& rows, Date now);

/// The latest end of a running break of a strict block whose queued unlock is not yet due: a strict block
/// holds the lock through its breaks.
std::optional<Date> strictBreakLockUntil(const QList<SessionBlock>& sessionBlocks,
                                         const QList<RecurringBlock>& recurringBlocks,
                                         const QSet<QUuid>& activeRecurringBlockIDs, Date now,
                                         const Calendar& calendar);

/// When the strict holds in force now end. A strict one-time block that runs (on a break or not) holds until its
/// end or its queued unlock; a strict scheduled rule in force until the end of the window's occurrence or its queued
/// unlock. A strict rule in force without an end of its own (always on, usage limit) makes the horizon open-ended.
struct StrictHoldHorizon
{
    std::optional<Date> latestEnd;
    bool openEnded = false;
};
StrictHoldHorizon strictHoldHorizon(const QList<SessionBlock>& sessionBlocks,
                                    const QList<RecurringBlock>& recurringBlocks,
                                    const QSet<QUuid>& activeRecurringBlockIDs, Date now, const Calendar& calendar);

/// The end of the lock that holds now, from the latest end of a hard, locked row, the latest end of a strict break
/// and the strict holds in force. Rows are softened when the strict holds that made them hard end, so a row that a
/// plain rule keeps longer locks only until then; a strict block on a break keeps the lock past the break until its
/// hold ends when rows lock (lockRows), since its rows come back hard and locked. None when nothing locks now.
std::optional<Date> lockHorizon(std::optional<Date> hardLockedRowsEnd, std::optional<Date> strictBreakEnd,
                                const StrictHoldHorizon& holds, bool lockRows);

/// The later of two optional instants.
std::optional<Date> laterOf(std::optional<Date> a, std::optional<Date> b);

} // namespace vesper
