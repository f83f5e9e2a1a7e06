/*
 * Decides each change to a one-time block without making it: the functions read the lists they are
 * given and return either the value to store or a refusal. Input is checked first, then the block
 * is looked up, then its state is tested against now. An extension is turned into a duration from
 * now, the same form that re-timing takes. Only the replace helper writes to a list.
 */
#include "blocking/rules/OneTimeBlockOperations.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "tracking/DurationFormat.h"

#include <algorithm>
#include <cmath>

namespace vesper {

namespace {

const QString kBlockGone = QStringLiteral("This block no longer exists.");

} // namespace

bool isValidBlockDuration(double seconds)
{
    // The finite test is needed beside the comparison, since infinity is greater than zero and
    // would give an end that never comes.
    return std::isfinite(seconds) && seconds > 0;
}

Decision<SessionBlock> decideSessionBlockStart(const QList<AppGroup>& groups, const SessionBlockRequest& request,
                                               const QUuid& newID, Date now)
{
    if (!isValidBlockDuration(request.duration))
        return Refusal::silent();
    if (const std::optional<Refusal> refusal = blockableGroupRefusal(groups, request.groupID))
        return *refusal;
    // A new block begins with no unlock queued, no breaks used and none running, whatever the
    // request asks for.
    return SessionBlock::make({
        .id = newID,
        .groupID = request.groupID,
        .startedAt = now,
        .blockedUntil = now + request.duration,
        .strictMode = request.strictMode,
        .strictUnlockRequestedAt = std::nullopt,
        .breakDurationMinutes = request.breakDurationMinutes,
        .breakLimitCount = request.breakLimitCount,
        .breaksUsedCount = 0,
        .activeBreakUntil = std::nullopt,
    });
}

std::optional<Refusal> sessionBlockDurationRefusal(double duration)
{
    if (isValidBlockDuration(duration))
        return std::nullopt;
    return Refusal::saying(QStringLiteral("Duration must be greater than zero."));
}

Decision<SessionBlock> decideSessionBlockDuration(const QList<SessionBlock>& blocks, const QUuid& id, double duration,
                                                  Date now)
{
    if (const std::optional<Refusal> refusal = sessionBlockDurationRefusal(duration))
        return *refusal;
    const SessionBlock* block = findSessionBlock(blocks, id);
    if (!block)
        return Refusal::saying(kBlockGone);
    // A block whose end equals now already counts as ended.
    if (block->blockedUntil <= now)
        return Refusal::saying(QStringLiteral("Only active blocks can be edited."));
    const Date newEnd = now + duration;
    // The new end counts from now, not from the start: a strict block with 600 seconds left
    // refuses 300 but accepts 600 or more.
    if (block->strictMode && newEnd < block->blockedUntil)
        return Refusal::saying(QStringLiteral("Strict active blocks can only be extended, not reduced."));
    // Working on a copy carries over the id, the start, the strict flag, any queued unlock and the
    // break state; only the end differs.
    SessionBlock retimed = *block;
    retimed.blockedUntil = newEnd;
    return SessionBlock::make(retimed);
}

std::optional<Refusal> sessionBlockExtensionRefusal(double extension)
{
    if (isValidBlockDuration(extension))
        return std::nullopt;
    return Refusal::saying(QStringLiteral("Extension duration must be greater than zero."));
}

Decision<double> decideSessionBlockExtension(const QList<SessionBlock>& blocks, const QUuid& id, double extension,
                                             Date now)
{
    if (const std::optional<Refusal> refusal = sessionBlockExtensionRefusal(extension))
        return *refusal;
    const SessionBlock* block = findSessionBlock(blocks, id);
    if (!block)
        return Refusal::saying(kBlockGone);
    // Negative for a block that has ended. Such a block is not refused here but by
    // decideSessionBlockDuration, if the result is passed on to it.
    const double remaining = block->blockedUntil - now;
    // With 90.4 seconds left and 60 added, 150.4 becomes 151; rounding down could fall short of
    // the extension asked for. The floor of 1 keeps the result a valid duration when the block
    // ended longer ago than the extension makes up.
    return static_cast<double>(std::max<std::int64_t>(1, ceiledInt(remaining + extension)));
}

Decision<SessionBlock> decideSessionBlockRemoval(const QList<SessionBlock>& blocks, const QUuid& id, Date now,
                                                 const TimeOfDayText& timeText)
{
    const SessionBlock* block = findSessionBlock(blocks, id);
    if (!block)
        return Refusal::silent();
    // Tested before strict mode, so a running break delays the removal of plain blocks too, and of
    // strict ones whose unlock has come due.
    if (isBreakActive(*block, now)) {
        return Refusal::saying(QStringLiteral("Break active until ") + timeText(*block->activeBreakUntil) + u'.');
    }
    if (block->strictMode) {
        const std::optional<Date> unlockDate = queuedStrictUnlockDate(*block);
        if (!unlockDate)
            return queueStrictUnlockFirstRefusal();
        // At the unlock instant itself the block can already be removed.
        if (now < *unlockDate) {
            return Refusal::saying(QStringLiteral("Strict unlock queued. This block can be removed after ") +
                                   timeText(*unlockDate) + u'.');
        }
    }
    // Hands back a copy; the list is left as it was, so taking the block out falls to the caller.
    return *block;
}

// The pointer leads into the list's own storage, so it must not be kept once the list changes; it
// is null when no block has the id.
const SessionBlock* findSessionBlock(const QList<SessionBlock>& blocks, const QUuid& id)
{
    const auto it = std::ranges::find_if(blocks, [&](const SessionBlock& block) { return block.id == id; });
    return it == blocks.end() ? nullptr : &*it;
}

void replaceSessionBlock(QList<SessionBlock>& blocks, const SessionBlock& block)
{
    const auto it = std::ranges::find_if(blocks, [&](const SessionBlock& stored) { return stored.id == block.id; });
    // An unknown id changes nothing: the block is not appended, so a removed block cannot come
    // back this way.
    if (it != blocks.end())
        *it = block;
}

Refusal queueStrictUnlockFirstRefusal()
{
    return Refusal::saying(QStringLiteral("Queue strict unlock first. It unlocks when 1 hour passes or the block ends, "
                                          "whichever comes first."));
}

} // namespace vesper
