#pragma once

#include "blocking/rules/RuleDecision.h"
#include "model/BlockModel.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vesper {

// The decisions behind starting, re-timing, extending and removing one-time blocks. A strict block may only move
// its end later, and it leaves the list only once a queued unlock has come due.

/// Durations are seconds, finite and greater than zero; anything else changes nothing.
bool isValidBlockDuration(double seconds);

/// A one-time block as the block sheet or the Block Agent asks for it.
struct SessionBlockRequest
{
    QUuid groupID{};
    /// Seconds from now.
    double duration = 0;
    bool strictMode = false;
    qint64 breakDurationMinutes = 0;
    qint64 breakLimitCount = 0;
};

/// The block to append: refused silently for an invalid duration, else for a missing group or one without targets.
Decision<SessionBlock> decideSessionBlockStart(const QList<AppGroup>& groups, const SessionBlockRequest& request,
                                               const QUuid& newID, Date now);

/// Checked before anything else when re-timing: "Duration must be greater than zero.".
std::optional<Refusal> sessionBlockDurationRefusal(double duration);

/// The block with its end set to now + duration; a strict block's end may not move earlier.
Decision<SessionBlock> decideSessionBlockDuration(const QList<SessionBlock>& blocks, const QUuid& id, double duration,
                                                  Date now);

/// Checked before anything else when extending: "Extension duration must be greater than zero.".
std::optional<Refusal> sessionBlockExtensionRefusal(double extension);

/// The duration from now that moves the block's end by the extension: whole seconds rounded up, at least 1.
Decision<double> decideSessionBlockExtension(const QList<SessionBlock>& blocks, const QUuid& id, double extension,
                                             Date now);

/// The block to remove: refused silently for an unknown id, and while a break runs or a strict block has no due
/// unlock.
Decision<SessionBlock> decideSessionBlockRemoval(const QList<SessionBlock>& blocks, const QUuid& id, Date now,
                                                 const TimeOfDayText& timeText);

/// The first block with the id, if any.
const SessionBlock* findSessionBlock(const QList<SessionBlock>& blocks, const QUuid& id);

/// Replaces the first block with the block's id.
void replaceSessionBlock(QList<SessionBlock>& blocks, const SessionBlock& block);

/// "Queue strict unlock first. …": the refusal of every way out of a strict block with nothing queued.
Refusal queueStrictUnlockFirstRefusal();

} // namespace vesper
