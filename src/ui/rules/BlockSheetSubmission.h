#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"
#include "ui/rules/BlockSheetBreaks.h"

#include <QUuid>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

/// What the block sheet submits, taken from its fields.
struct BlockSubmission
{
    QUuid groupID;
    /// A one-time block's minutes; none for a recurring rule.
    std::optional<qint64> oneTimeMinutes;
    /// A recurring rule's condition; always for a one-time block.
    RecurringBlock::Condition condition = RecurringBlock::Condition::always();
    /// The rule being edited; none when a new block or rule is made.
    std::optional<QUuid> editingRuleID;
    BlockBreakSettings breaks;
    /// The suggestion the sheet was opened on, else the one pending.
    std::optional<AgentBlockSuggestion> suggestion;
};

/// The one tracker operation of a submission. On success the durations are remembered, the suggestion is booked
/// (its outcome and the agent's note of what was made) and the pending suggestion is cleared. False on a refusal;
/// the tracker holds the reason.
bool submitBlock(AppUsageTracker& tracker, const BlockSubmission& submission);

} // namespace vesper::ui
