#pragma once

#include "blocking/rules/RuleDecision.h"
#include "blocking/rules/TodayUsage.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vesper {

// The decisions behind the two escape hatches of a block: a counted break of fixed length, and a queued strict
// unlock that turns a strict block into an ordinary one an hour later (or when the block or its window ends).

/// The break started on the one-time block: one more break used, ending after its length or with the block.
Decision<SessionBlock> decideSessionBlockBreak(const QList<SessionBlock>& blocks, const QUuid& id, Date now);

/// Everything a break on a recurring rule reads.
struct RecurringBreakInput
{
    QList<RecurringBlock> recurringBlocks{};
    QList<AppGroup> appGroups{};
    QUuid id{};
    Date now{};
    int dayStartHour = 4;
    Calendar calendar = Calendar::current();
};

/// The break started on the recurring rule, which must be in force: it ends after its length, or earlier at the
/// end of the window occurrence (window rules) or of the usage day (usage-limit rules). Today's usage is read for
/// usage-limit rules only.
Decision<RecurringBlock> decideRecurringBlockBreak(const RecurringBreakInput& input, TodayUsage& usage);

/// The strict block with its unlock queued at now; none (accepted, nothing to write) for a block that is not
/// strict. Refused while an earlier request is still waiting for its date.
Decision<std::optional<SessionBlock>> decideSessionBlockStrictUnlock(const QList<SessionBlock>& blocks, const QUuid& id,
                                                                     Date now, const TimeOfDayText& timeText);

/// As decideSessionBlockStrictUnlock, for a recurring rule.
Decision<std::optional<RecurringBlock>> decideRecurringBlockStrictUnlock(const QList<RecurringBlock>& blocks,
                                                                         const QUuid& id, Date now,
                                                                         const Calendar& calendar,
                                                                         const TimeOfDayText& timeText);

/// A strict one-time block whose unlock is not queued or not yet due; its own end plays no part.
bool isSessionBlockStrictLocked(const SessionBlock& block, Date now);

/// Breaks left in the allowance, never below 0.
qint64 remainingBreaks(qint64 breakLimitCount, qint64 breaksUsedCount);

/// Seconds until the break ends, never below 0; 0 without a break.
double remainingBreakTime(const std::optional<Date>& activeBreakUntil, Date now);

} // namespace vesper
