/*
 * Creates, changes, removes and pauses recurring rules. Operations on an existing rule run the
 * full prologue, gather today's usage, and then decide from a context built of the tracker's
 * current state; creation needs neither prologue nor usage. Accepted changes are published first,
 * then targets that a rule may have held are released, and finishRuleOperation closes the
 * operation. A pause also sets a one-shot timer that refreshes the active blocks once it is over.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/RecurringBlockOperations.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vesper {

namespace {

// Gathers what the decisions on an existing rule share. It is built after the prologue in each
// operation, so the rules and active ids are those the prologue left behind.
RecurringRuleContext ruleContext(const AppUsageTracker& tracker, Date now)
{
    return RecurringRuleContext{
        .rules = {tracker.appGroups(), tracker.sessionBlocks(), tracker.recurringBlocks()},
        .activeRecurringBlockIDs = tracker.activeRecurringBlockIDs(),
        .now = now,
        .dayStartHour = static_cast<int>(tracker.dayBoundarySettings().startHour),
        .calendar = tracker.calendar(),
    };
}

bool isUsageLimit(const RecurringBlock::Condition& condition)
{
    return condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
}

} // namespace

bool AppUsageTracker::createRecurringBlock(const QUuid& groupID, const RecurringBlock::Condition& condition,
                                           bool strictMode, qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    const Decision<RecurringBlock> decision = decideRecurringBlockCreation(
        m_appGroups, {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount}, QUuid::createUuid(), now,
        static_cast<int>(m_dayBoundarySettings.startHour), m_calendar);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<RecurringBlock> blocks = m_recurringBlocks;
    blocks.append(decision.value());
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    // Each creation takes one of two routes: a usage limit passes true here, and any other
    // condition passes false and has the usage limit refresh scheduled below.
    finishRuleOperation(now, false, isUsageLimit(condition));
    if (!isUsageLimit(condition))
        scheduleUsageLimitRefresh();
    return true;
}

bool AppUsageTracker::updateRecurringBlock(const QUuid& id, const QUuid& groupID,
                                           const RecurringBlock::Condition& condition, bool strictMode,
                                           qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    // Has to precede both the usage and the decision, which would otherwise judge the state from
    // before the prologue.
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockUpdate(
        ruleContext(*this, now), id, {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount}, usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // Read before the replacement overwrites the rule. The lookup is dereferenced unchecked,
    // relying on the accepted decision to mean that the id exists.
    const QUuid previousGroupID = findRecurringBlock(m_recurringBlocks, id)->groupID;
    QList<RecurringBlock> blocks = m_recurringBlocks;
    replaceRecurringBlock(blocks, decision.value());
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    // A rule moved from group A to group B no longer stands behind A's targets, so those are
    // released. When the group stays the same, nothing is released here.
    if (previousGroupID != decision.value().groupID)
        releaseBlockedTargets(previousGroupID, now);
    finishRuleOperation(now, true, isUsageLimit(condition));
    return true;
}

void AppUsageTracker::removeRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockRemoval(
        ruleContext(*this, now), id, usage, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused()) {
        refuseRuleOperation(decision.refusalMessage());
        return;
    }
    const RecurringBlock removed = decision.value();
    // Noted before the rule leaves the list, since the later steps may change the set of active
    // ids.
    const bool wasActive = m_activeRecurringBlockIDs.contains(removed.id);
    QList<RecurringBlock> blocks = m_recurringBlocks;
    // As the end iterator must not be erased, this too relies on the accepted decision for the id
    // being present.
    blocks.erase(std::ranges::find_if(blocks, [&](const RecurringBlock& block) { return block.id == id; }));
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    if (wasActive) {
        // Only a rule removed while active leaves an event; removing an idle one records nothing.
        // The last argument of the record is empty because a deletion has no length, whereas a
        // pause gives its minutes there.
        publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::deletedWhileActive, removed, m_appGroups,
                                             QUuid::createUuid(), now, std::nullopt),
                         now);
    }
    // Runs once the list without the rule is published, so this rule is no longer among those
    // stored when its targets are let go.
    releaseBlockedTargets(removed.groupID, now);
    finishRuleOperation(now, true, true);
}

bool AppUsageTracker::temporarilyDisableRecurringBlock(const QUuid& id, qint64 minutes)
{
    // Minutes out of range are refused before the prologue, so they cause no other work.
    if (const std::optional<Refusal> refusal = temporaryDisableRefusal(minutes))
        return refuseRuleOperation(refusal->message);
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideTemporaryDisable(
        ruleContext(*this, now), id, minutes, usage, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // Copied by value because the list is replaced below, and the event is to describe the rule as
    // it stood before the pause.
    const RecurringBlock previous = *findRecurringBlock(m_recurringBlocks, id);
    const RecurringBlock paused = decision.value();
    QList<RecurringBlock> blocks = m_recurringBlocks;
    // The paused rule keeps its place in the list; only its content changes, with
    // temporaryDisableUntil marking the end of the pause.
    replaceRecurringBlock(blocks, paused);
    publish(m_recurringBlocks, blocks, Field::RecurringBlocks);
    publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::temporarilyDisabled, previous, m_appGroups,
                                         QUuid::createUuid(), now, minutes),
                     now);
    // Released without a condition, unlike in an update: the group is the same, but the rule stops
    // holding for the length of the pause.
    releaseBlockedTargets(paused.groupID, now);
    finishRuleOperation(now, true, true);

    // The rule holds again half a second after the pause ends rather than at the next checkpoint. Earlier
    // refreshes stay scheduled; the tracker as context drops them should it go away.
    const double delay = temporaryDisableRefreshDelay(*paused.temporaryDisableUntil, this->now());
    // The delay is in seconds and is rounded to whole milliseconds: 60.5 becomes 60500.
    QTimer::singleShot(std::chrono::milliseconds(std::llround(delay * 1000)), this, [this] {
        // The callback runs from the event loop after this method has returned, so it opens a
        // handler scope of its own and takes a fresh time.
        HandlerScope scope(*this);
        refreshActiveBlocks(this->now(), true);
    });
    return true;
}

bool AppUsageTracker::isRecurringBreakActive(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = todayUsage(now);
    // The active ids are part of this question, while the strict lock below is judged without
    // them.
    return vesper::isRecurringBreakActive(rule, now, m_activeRecurringBlockIDs, m_appGroups, usage, m_calendar);
}

bool AppUsageTracker::isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = todayUsage(now);
    // The namespace selects the free function; the bare name would find this method, which takes
    // other arguments.
    return vesper::isRecurringBlockStrictLocked(rule, now, m_appGroups, usage, m_calendar);
}

} // namespace vesper
