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

/// The later of two optional instants.
std::optional<Date> laterOf(std::optional<Date> a, std::optional<Date> b);

} // namespace vesper
