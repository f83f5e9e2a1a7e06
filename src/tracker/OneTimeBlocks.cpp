/*
 * Starts, resizes and removes session blocks, deciding each request before m_sessionBlocks
 * changes. Resizing and removal run the full prologue ahead of their decision, while a start goes
 * straight to it. An extension is only turned into a new duration and then takes the path of an
 * ordinary resize, so both share its checks and its commit.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/OneTimeBlockOperations.h"

#include <algorithm>

namespace vesper {

bool AppUsageTracker::startSessionBlock(const QUuid& groupID, double duration, bool strictMode,
                                        qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    const Decision<SessionBlock> decision = decideSessionBlockStart(
        m_appGroups, {groupID, duration, strictMode, breakDurationMinutes, breakLimitCount}, QUuid::createUuid(), now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<SessionBlock> blocks = m_sessionBlocks;
    blocks.append(decision.value());
    publish(m_sessionBlocks, blocks, Field::SessionBlocks);
    finishRuleOperation(now, false, false);
    scheduleUsageLimitRefresh();
    return true;
}

bool AppUsageTracker::updateSessionBlockDuration(const QUuid& id, double duration)
{
    // Tested before the prologue, so an unacceptable duration has no effect beyond its refusal.
    if (const std::optional<Refusal> refusal = sessionBlockDurationRefusal(duration))
        return refuseRuleOperation(refusal->message);
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    const Decision<SessionBlock> decision = decideSessionBlockDuration(m_sessionBlocks, id, duration, now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    commitSessionBlock(decision.value(), now, true);
    return true;
}

bool AppUsageTracker::extendSessionBlock(const QUuid& id, double extension)
{
    // Yields the new duration, not the added part. The call below judges that duration again,
    // after the prologue and with its own reading of the clock.
    const Decision<double> decision = decideSessionBlockExtension(m_sessionBlocks, id, extension, now());
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    return updateSessionBlockDuration(id, decision.value());
}

void AppUsageTracker::removeSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    // The callback lets the decision put an instant into words through the tracker's own time
    // text.
    const Decision<SessionBlock> decision =
        decideSessionBlockRemoval(m_sessionBlocks, id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused()) {
        refuseRuleOperation(decision.refusalMessage());
        return;
    }
    QList<SessionBlock> blocks = m_sessionBlocks;
    // erase needs an iterator to a real element. The accepted decision stands for the id being in
    // the list; passing the end iterator would be undefined behaviour.
    blocks.erase(std::ranges::find_if(blocks, [&](const SessionBlock& block) { return block.id == id; }));
    publish(m_sessionBlocks, blocks, Field::SessionBlocks);
    // Follows the publish, so the targets are released when the block is already out of the list.
    // The group comes from the decision's value for the same reason.
    releaseBlockedTargets(decision.value().groupID, now);
    finishRuleOperation(now, true, true);
}

} // namespace vesper
