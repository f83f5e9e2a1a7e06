#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/RuleDecision.h"
#include "blocking/rules/TodayUsage.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"
#include "model/HistoryRecords.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace vesper {

// The decisions behind creating, editing, removing and pausing recurring blocks, the two predicates they ask of a
// rule (break running, strict lock), and the event records that remember rules switched off while they mattered.

/// A recurring block as the rules screens or the Block Agent ask for it.
struct RecurringBlockRequest
{
    QUuid groupID{};
    /// As requested; the stored rule holds its normalised form.
    RecurringBlock::Condition condition{};
    bool strictMode = false;
    qint64 breakDurationMinutes = 0;
    qint64 breakLimitCount = 0;
};

/// Everything the recurring decisions read besides the request.
struct RecurringRuleContext
{
    BlockRules rules{};
    /// The recurring rules that the last evaluation found active.
    QSet<QUuid> activeRecurringBlockIDs{};
    Date now{};
    int dayStartHour = 4;
    Calendar calendar = Calendar::current();
};

/// A window minute outside 0...1439 or a usage limit of 0 minutes or less.
std::optional<Refusal> recurringConditionRefusal(const RecurringBlock::Condition& condition);

/// Breaks of a window rule are counted per window occurrence; all other rules count them per usage day.
bool countsBreaksPerWindow(const RecurringBlock::Condition& condition);

/// A break of the rule runs: it has breaks, its break lasts past now, and it was active at the last evaluation or
/// is in force now. Today's usage is read only for a usage-limit rule that the last evaluation did not find active.
bool isRecurringBreakActive(const RecurringBlock& rule, Date now, const QSet<QUuid>& activeRecurringBlockIDs,
                            const QList<AppGroup>& groups, TodayUsage& usage, const Calendar& calendar);

/// A strict rule in force whose queued unlock, if any, is not yet due. Today's usage is read for usage-limit
/// rules only.
bool isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now, const QList<AppGroup>& groups,
                                  TodayUsage& usage, const Calendar& calendar);

/// The rule to append.
Decision<RecurringBlock> decideRecurringBlockCreation(const QList<AppGroup>& groups,
                                                      const RecurringBlockRequest& request, const QUuid& newID,
                                                      Date now, int dayStartHour, const Calendar& calendar);

/// The rule to store in place of the one with the id: refused while a break runs and for any strict rule.
Decision<RecurringBlock> decideRecurringBlockUpdate(const RecurringRuleContext& context, const QUuid& id,
                                                    const RecurringBlockRequest& request, TodayUsage& usage);

/// The rule to remove: refused silently for an unknown id, and while a break runs or the rule is strict-locked.
Decision<RecurringBlock> decideRecurringBlockRemoval(const RecurringRuleContext& context, const QUuid& id,
                                                     TodayUsage& usage, const TimeOfDayText& timeText);

/// Checked before anything else when pausing: "Choose a supported temporary-disable duration." unless the
/// minutes are 5, 15, 30 or 60.
std::optional<Refusal> temporaryDisableRefusal(qint64 minutes);

/// The rule paused until now + minutes: refused silently for an unknown id, and while a break runs or the rule is
/// strict-locked.
Decision<RecurringBlock> decideTemporaryDisable(const RecurringRuleContext& context, const QUuid& id, qint64 minutes,
                                                TodayUsage& usage, const TimeOfDayText& timeText);

/// Seconds from the present until the refresh that lets a paused rule hold again: half a second after the pause
/// ends, never sooner than 1 s.
double temporaryDisableRefreshDelay(Date temporaryDisableUntil, Date present);

/// The record of a rule (as it was before the operation) switched off while it mattered.
BlockRuleEventRecord makeRuleEventRecord(BlockRuleEventRecord::Action action, const RecurringBlock& rule,
                                         const QList<AppGroup>& groups, const QUuid& id, Date now,
                                         std::optional<qint64> disableDurationMinutes);

/// The records with the new one added, pruned to the recurring events of the last 30 days, newest first.
QList<BlockRuleEventRecord> appendingRuleEvent(const QList<BlockRuleEventRecord>& records,
                                               const BlockRuleEventRecord& record, Date now);

/// The first rule with the id, if any.
const RecurringBlock* findRecurringBlock(const QList<RecurringBlock>& blocks, const QUuid& id);

/// Replaces the first rule with the rule's id.
void replaceRecurringBlock(QList<RecurringBlock>& blocks, const RecurringBlock& block);

} // namespace vesper
