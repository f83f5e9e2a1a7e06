/*
 * Gives rule operations their common beginning and end: settling expired blocks and due unlocks,
 * reporting a refusal, and saving and refreshing after a change. Rules and rows are copied out,
 * edited by free functions and published back. The same instant is handed through the steps of an
 * operation, and changed rules must be published before finishRuleOperation runs, because it saves
 * and refreshes from the published state.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/OneTimeBlockOperations.h"

#include "blocking/rules/RecurringBlockOperations.h"
#include "blocking/rules/StrictUnlocks.h"
#include "blocking/rules/TargetRelease.h"

#include <QTimer>

namespace vesper {

namespace {

constexpr int kUsageLimitRefreshDelayMilliseconds = 200;

} // namespace

void AppUsageTracker::runRuleOperationPrologue(Date now, RuleOperationPrologue prologue)
{
    if (prologue == RuleOperationPrologue::full)
        removeExpiredBlocks(now);
    // An applied unlock is saved before the operation is judged, so it stands even if the
    // operation is then refused.
    if (applyDueStrictUnlocks(now)) {
        persistBlockingState();
        refreshActiveBlocks(now, true);
    }
}

bool AppUsageTracker::refuseRuleOperation(const std::optional<QString>& message)
{
    if (message)
        setErrorMessage(*message);
    return false;
}

void AppUsageTracker::finishRuleOperation(Date now, bool stampsPersistTime, bool evaluateUsageLimits)
{
    persistBlockingState();
    if (stampsPersistTime)
        m_lastAutomationStatePersistAt = now;
    refreshActiveBlocks(now, evaluateUsageLimits);
}

bool AppUsageTracker::applyDueStrictUnlocks(Date now)
{
    BlockRules rules = blockRules();
    BlockedRows rows = blockedRows();
    TodayUsage usage = todayUsage(now);
    // Only the local copies were touched so far, so returning here leaves the published rules and
    // rows as they were.
    if (!vesper::applyDueStrictUnlocks(rules, rows, now, m_calendar, usage))
        return false;
    publishRules(rules);
    publishRows(rows);
    return true;
}

void AppUsageTracker::releaseBlockedTargets(const QUuid& groupID, Date now)
{
    BlockedRows rows = blockedRows();
    TodayUsage usage = todayUsage(now);
    const TargetRelease release =
        vesper::releaseBlockedTargets(rows, groupID, blockRules(), m_hardBlockTargets, now, m_calendar, usage);
    if (!release.changed())
        return;
    publishRows(rows);
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    if (release.websitesChanged)
        updateWebsiteBlocking(false);
}

void AppUsageTracker::publishRuleEvent(const BlockRuleEventRecord& record, Date now)
{
    publish(m_blockRuleEventRecords, appendingRuleEvent(m_blockRuleEventRecords, record, now),
            Field::BlockRuleEventRecords);
}

void AppUsageTracker::scheduleUsageLimitRefresh()
{
    if (!hasEnabledUsageLimitRule(m_recurringBlocks))
        return;
    if (!m_pendingUsageLimitRefreshWorkItem) {
        // Owned by the tracker, so it dies with it and never runs for a tracker that has gone.
        m_pendingUsageLimitRefreshWorkItem = new QTimer(this);
        m_pendingUsageLimitRefreshWorkItem->setSingleShot(true);
        m_pendingUsageLimitRefreshWorkItem->setTimerType(Qt::PreciseTimer);
        // Connected once, when the timer is first made. Each run reads the clock afresh, since the
        // instant of the request is about 200 ms past by then.
        connect(m_pendingUsageLimitRefreshWorkItem, &QTimer::timeout, this, [this] {
            HandlerScope scope(*this);
            refreshActiveBlocks(this->now(), true);
        });
    }
    // Restarting drops the pending run: the last request of a burst wins.
    m_pendingUsageLimitRefreshWorkItem->start(kUsageLimitRefreshDelayMilliseconds);
}

// Publishes the edited copy before finishing, so that the save and the refresh both see the
// changed block.
void AppUsageTracker::commitSessionBlock(const SessionBlock& block, Date now, bool stampsPersistTime)
{
    QList<SessionBlock> blocks = m_sessionBlocks;
    replaceSessionBlock(blocks, block);
    publish(m_sessionBlocks, blocks, Field::SessionBlocks);
    finishRuleOperation(now, stampsPersistTime, true);
}

} // namespace vesper
