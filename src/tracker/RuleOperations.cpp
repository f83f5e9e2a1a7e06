/*
 * Carries out changes to app groups, one-time blocks and recurring rules, and answers questions
 * about their locks and breaks. Most changes follow one path: read the clock, let a free function
 * accept or refuse, edit a copy of the list, store it in m_rules, then save and refresh through
 * finishRuleOperation. Operations on an existing block first run a prologue, so that the decision
 * sees rules brought up to the same instant. A refusal sets the error message and drops the
 * requested change, but what the prologue settled stays. Recommendation records and agent events
 * are stored without a refresh.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/BreakOperations.h"
#include "blocking/rules/DailyBreakReset.h"
#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/GroupStrictLock.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "blocking/rules/RuleRecords.h"
#include "blocking/rules/StrictUnlocks.h"
#include "blocking/rules/TargetRelease.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vesper {

namespace {

constexpr int kUsageLimitRefreshDelayMilliseconds = 200;

} // namespace

// Brings the rules up to the given instant before a request is judged. The two strict-unlock
// requests pass unlocksOnly, which skips the removal of expired blocks; the other callers here
// pass full.
void AppUsageTracker::runRuleOperationPrologue(Date now, RuleOperationPrologue prologue)
{
    if (prologue == RuleOperationPrologue::full)
        removeExpiredBlocks(now);
    // Due unlocks are saved and put into effect at once, so they do not depend on whether the
    // operation that follows is accepted.
    if (applyDueStrictUnlocks(now)) {
        persistBlockingState();
        refreshActiveBlocks(now, true);
    }
}

// The result is always false, so that a caller can report and refuse in one return statement.
// Without a message the earlier error text stays as it is.
bool AppUsageTracker::refuseRuleOperation(const std::optional<QString>& message)
{
    if (message)
        setErrorMessage(*message);
    return false;
}

// Expects the change to be in m_rules already; anything stored afterwards would miss both this
// save and this refresh. When the limits are not evaluated, startSessionBlock and
// createRecurringBlock follow up with a delayed refresh that does so.
void AppUsageTracker::finishRuleOperation(Date now, bool stampsPersistTime, bool evaluateUsageLimits)
{
    persistBlockingState();
    // Marked with the operation's own instant, not with a new reading of the clock.
    if (stampsPersistTime)
        m_rules.markAutomationStatePersisted(now);
    refreshActiveBlocks(now, evaluateUsageLimits);
}

// Rules and rows are edited as copies and stored together, only when an unlock changed something.
// This neither saves nor refreshes; the prologue does both when the result is true.
bool AppUsageTracker::applyDueStrictUnlocks(Date now)
{
    BlockRules rules = m_rules.rules();
    BlockedRows rows = m_rules.rows();
    TodayUsage usage = todayUsage(now);
    if (!vesper::applyDueStrictUnlocks(rules, rows, now, calendar(), usage))
        return false;
    m_rules.setRules(rules);
    m_rules.setRows(rows);
    return true;
}

// Takes out the blocked rows of a group that one of its rules has stopped holding. The caller must
// first store the rules without that rule, or in its paused or moved form, because the release is
// judged against m_rules.rules() and the old rule would otherwise still count as holding its
// targets.
void AppUsageTracker::releaseBlockedTargets(const QUuid& groupID, Date now)
{
    BlockedRows rows = m_rules.rows();
    TodayUsage usage = todayUsage(now);
    const TargetRelease release =
        vesper::releaseBlockedTargets(rows, groupID, m_rules.rules(), hardBlockTargets(), now, calendar(), usage);
    // With no row released, the enforcement timers and the website blocking need no update.
    // Website blocking is also left alone when the release touched no websites.
    if (!release.changed())
        return;
    m_rules.setRows(rows);
    updateHardEnforcementTimer(now);
    updateWebsiteEnforcementTimer(now);
    if (release.websitesChanged)
        updateWebsiteBlocking(false);
}

// Stores the event but neither saves nor refreshes; both callers go on to finishRuleOperation.
void AppUsageTracker::publishRuleEvent(const BlockRuleEventRecord& record, Date now)
{
    m_rules.setBlockRuleEventRecords(appendingRuleEvent(blockRuleEventRecords(), record, now));
}

// Folds a burst of requests into one evaluating refresh: requests at 0, 100 and 150 ms lead to a
// single run at about 350 ms.
void AppUsageTracker::scheduleUsageLimitRefresh()
{
    // Without an enabled usage-limit rule there is nothing to evaluate later. A run that is
    // already pending is not cancelled by this return.
    if (!hasEnabledUsageLimitRule(recurringBlocks()))
        return;
    if (!m_pendingUsageLimitRefreshWorkItem) {
        // Owned by the tracker, so it dies with it and never runs for a tracker that has gone.
        m_pendingUsageLimitRefreshWorkItem = new QTimer(this);
        m_pendingUsageLimitRefreshWorkItem->setSingleShot(true);
        m_pendingUsageLimitRefreshWorkItem->setTimerType(Qt::PreciseTimer);
        // The clock is read when the timer fires, so the refresh does not work with the instant of
        // a request that is already past.
        connect(m_pendingUsageLimitRefreshWorkItem, &QTimer::timeout, this, [this] {
            HandlerScope scope(m_errors);
            refreshActiveBlocks(this->now(), true);
        });
    }
    // Restarting drops the pending run: the last request of a burst wins.
    m_pendingUsageLimitRefreshWorkItem->start(kUsageLimitRefreshDelayMilliseconds);
}

// Serves the operations that change an existing one-time block: a new duration, a break and a
// strict unlock. Starting and removing a block alter the length of the list and so edit it
// themselves.
void AppUsageTracker::commitSessionBlock(const SessionBlock& block, Date now, bool stampsPersistTime)
{
    QList<SessionBlock> blocks = sessionBlocks();
    replaceSessionBlock(blocks, block);
    m_rules.setSessionBlocks(blocks);
    finishRuleOperation(now, stampsPersistTime, true);
}

// The id and the instant are made here and handed to the decision. No prologue runs, as there is
// no existing group whose locks could matter.
bool AppUsageTracker::createAppGroup(const QString& name, const QList<GroupAppTarget>& appTargets,
                                     const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                     bool blocksAdultSites)
{
    const Date now = this->now();
    const AppGroupRequest request{name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites};
    const Decision<AppGroup> decision =
        decideAppGroupCreation(appGroups(), request, appBundleIdentifier(), QUuid::createUuid(), now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<AppGroup> groups = appGroups();
    storeAppGroup(groups, decision.value());
    m_rules.setAppGroups(groups);
    finishRuleOperation(now, false, true);
    return true;
}

// Unlike creation, an update is judged against all the rules and today's usage, because a strict
// block or a running break can hold the group, and for a usage-limit rule that depends on the time
// spent today.
bool AppUsageTracker::updateAppGroup(const QUuid& id, const QString& name, const QList<GroupAppTarget>& appTargets,
                                     const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                     std::optional<bool> blocksAdultSites)
{
    const Date now = this->now();
    TodayUsage usage = todayUsage(now);
    const Decision<AppGroup> decision =
        decideAppGroupUpdate({.id = id,
                              .request = {name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites},
                              .rules = m_rules.rules(),
                              .now = now,
                              .calendar = calendar(),
                              .appBundleIdentifier = appBundleIdentifier()},
                             usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<AppGroup> groups = appGroups();
    storeAppGroup(groups, decision.value());
    m_rules.setAppGroups(groups);
    finishRuleOperation(now, false, true);
    return true;
}

// An accepted decision carries the whole list of remaining groups, so it is stored as it comes.
// With no return value, the caller learns of a refusal only through the error message.
void AppUsageTracker::deleteAppGroup(const QUuid& id)
{
    const Date now = this->now();
    const Decision<QList<AppGroup>> decision = decideAppGroupDeletion(id, m_rules.rules(), now);
    if (decision.isRefused()) {
        refuseRuleOperation(decision.refusalMessage());
        return;
    }
    m_rules.setAppGroups(decision.value());
    finishRuleOperation(now, false, true);
}

// Asks the question without reporting: a negative answer leaves the error message untouched,
// unlike a refused deleteAppGroup.
bool AppUsageTracker::canDeleteAppGroup(const QUuid& id) const
{
    return vesper::canDeleteAppGroup(id, m_rules.rules(), now());
}

QString AppUsageTracker::groupName(const QUuid& id) const
{
    return vesper::groupName(appGroups(), id);
}

bool AppUsageTracker::isGroupStrictLocked(const QUuid& groupID, Date now)
{
    TodayUsage usage = todayUsage(now);
    return vesper::isGroupStrictLocked(groupID, m_rules.rules(), now, calendar(), usage);
}

bool AppUsageTracker::startSessionBlock(const QUuid& groupID, double duration, bool strictMode,
                                        qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    const Decision<SessionBlock> decision = decideSessionBlockStart(
        appGroups(), {groupID, duration, strictMode, breakDurationMinutes, breakLimitCount}, QUuid::createUuid(), now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<SessionBlock> blocks = sessionBlocks();
    blocks.append(decision.value());
    m_rules.setSessionBlocks(blocks);
    // The limits are skipped here and left to the delayed refresh, so blocks started in quick
    // succession, each within 200 ms of the last, share one evaluation.
    finishRuleOperation(now, false, false);
    scheduleUsageLimitRefresh();
    return true;
}

bool AppUsageTracker::updateSessionBlockDuration(const QUuid& id, double duration)
{
    // The value is checked on its own before the prologue, so an unusable duration is refused
    // before anything is removed, saved or refreshed.
    if (const std::optional<Refusal> refusal = sessionBlockDurationRefusal(duration))
        return refuseRuleOperation(refusal->message);
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    // Judged after the prologue, so a block just removed as expired can no longer be found and
    // given a new duration.
    const Decision<SessionBlock> decision = decideSessionBlockDuration(sessionBlocks(), id, duration, now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    commitSessionBlock(decision.value(), now, true);
    return true;
}

// Turns the extension into a new total duration and passes that on. updateSessionBlockDuration
// then checks the value, runs the prologue and reads the clock again, so a request accepted here
// can still be refused there, for instance when the block runs out between the two readings.
bool AppUsageTracker::extendSessionBlock(const QUuid& id, double extension)
{
    const Decision<double> decision = decideSessionBlockExtension(sessionBlocks(), id, extension, now());
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    return updateSessionBlockDuration(id, decision.value());
}

void AppUsageTracker::removeSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    const Decision<SessionBlock> decision =
        decideSessionBlockRemoval(sessionBlocks(), id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused()) {
        refuseRuleOperation(decision.refusalMessage());
        return;
    }
    QList<SessionBlock> blocks = sessionBlocks();
    // Erasing end() would be undefined, so this relies on an accepted removal meaning that the id
    // is in the list. Nothing changes the list between the decision and this line.
    blocks.erase(std::ranges::find_if(blocks, [&](const SessionBlock& block) { return block.id == id; }));
    m_rules.setSessionBlocks(blocks);
    // Comes after the block has left the stored rules, so that it no longer counts as a reason to
    // keep the rows. The group is taken from the decision, since the list does not hold the block
    // any more.
    releaseBlockedTargets(decision.value().groupID, now);
    finishRuleOperation(now, true, true);
}

namespace {

// Gathers what the decisions on recurring rules look at. It must be built after the prologue; an
// earlier one could carry expired blocks or miss an unlock that has just been applied.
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

// Chooses the refresh that a created or updated rule gets: a usage limit is evaluated at once,
// while other conditions leave the limits out of the immediate refresh.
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
        appGroups(), {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount}, QUuid::createUuid(), now,
        m_day.startHour(), calendar());
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<RecurringBlock> blocks = recurringBlocks();
    blocks.append(decision.value());
    m_rules.setRecurringBlocks(blocks);
    // Today's usage may already exceed a new limit, so a usage-limit rule is evaluated straight
    // away. For another kind of rule the evaluation can wait for the delayed refresh, which a
    // burst of creations shares.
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
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockUpdate(
        ruleContext(*this, now), id, {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount}, usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // Read before the list is replaced, because afterwards the stored rule names its new group.
    const QUuid previousGroupID = findRecurringBlock(recurringBlocks(), id)->groupID;
    QList<RecurringBlock> blocks = recurringBlocks();
    replaceRecurringBlock(blocks, decision.value());
    m_rules.setRecurringBlocks(blocks);
    // A rule moved from group A to group B no longer stands behind A's rows, so these are released
    // now. When the group stays the same, the rows are left to the refresh.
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
    // The rule is copied and its active state noted while it is still stored; the event and the
    // release need them after it is gone.
    const RecurringBlock removed = decision.value();
    const bool wasActive = activeRecurringBlockIDs().contains(removed.id);
    QList<RecurringBlock> blocks = recurringBlocks();
    blocks.erase(std::ranges::find_if(blocks, [&](const RecurringBlock& block) { return block.id == id; }));
    m_rules.setRecurringBlocks(blocks);
    // Only the deletion of a rule in force is recorded. Deleting an idle rule leaves no event.
    if (wasActive) {
        publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::deletedWhileActive, removed, appGroups(),
                                             QUuid::createUuid(), now, std::nullopt),
                         now);
    }
    releaseBlockedTargets(removed.groupID, now);
    finishRuleOperation(now, true, true);
}

bool AppUsageTracker::temporarilyDisableRecurringBlock(const QUuid& id, qint64 minutes)
{
    // Checked before the prologue, so a pause of an unsupported length has no side effects beyond
    // the error message.
    if (const std::optional<Refusal> refusal = temporaryDisableRefusal(minutes))
        return refuseRuleOperation(refusal->message);
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideTemporaryDisable(
        ruleContext(*this, now), id, minutes, usage, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // A copy taken before the pause is stored, so that the event describes the rule as it was when
    // the pause was asked for.
    const RecurringBlock previous = *findRecurringBlock(recurringBlocks(), id);
    // The delay below dereferences temporaryDisableUntil without a check, so an accepted decision
    // has to have set it.
    const RecurringBlock paused = decision.value();
    QList<RecurringBlock> blocks = recurringBlocks();
    replaceRecurringBlock(blocks, paused);
    m_rules.setRecurringBlocks(blocks);
    publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::temporarilyDisabled, previous, appGroups(),
                                         QUuid::createUuid(), now, minutes),
                     now);
    // The stored rule is paused by now and does not hold its targets, so their rows go at once
    // unless another rule still blocks them.
    releaseBlockedTargets(paused.groupID, now);
    finishRuleOperation(now, true, true);

    // The rule holds again half a second after the pause ends rather than at the next checkpoint. Earlier
    // refreshes stay scheduled; the tracker as context drops them should it go away.
    // Held to a day: an instant far away must not overflow the timer, and the refresh looks again when it runs.
    const double delay =
        std::clamp(temporaryDisableRefreshDelay(*paused.temporaryDisableUntil, this->now()), 0.0, 86400.0);
    // The delay is in seconds and the timer takes milliseconds: right after a 15-minute pause
    // begins it is about 900.5 s, or 900500 ms. The cap of one day is 86400000 ms, which fits a
    // 32-bit int, and the lower bound of 0 keeps a pause that is already over from giving a
    // negative delay.
    QTimer::singleShot(std::chrono::milliseconds(std::llround(delay * 1000)), this, [this] {
        HandlerScope scope(m_errors);
        refreshActiveBlocks(this->now(), true);
    });
    return true;
}

// The break end stored in the rule is not enough for the answer: the active rules, the groups and
// today's usage go into the judgement as well.
bool AppUsageTracker::isRecurringBreakActive(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = todayUsage(now);
    return vesper::isRecurringBreakActive(rule, now, activeRecurringBlockIDs(), appGroups(), usage, calendar());
}

bool AppUsageTracker::isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = todayUsage(now);
    return vesper::isRecurringBlockStrictLocked(rule, now, appGroups(), usage, calendar());
}

// Judges the rules at one instant with one reading of today's usage. Calling
// isRecurringBlockStrictLocked for each rule would fetch the usage again every time.
QSet<QUuid> AppUsageTracker::strictLockedRecurringBlockIDs(Date now)
{
    TodayUsage usage = todayUsage(now);
    QSet<QUuid> locked;
    for (const RecurringBlock& rule : recurringBlocks()) {
        if (vesper::isRecurringBlockStrictLocked(rule, now, appGroups(), usage, calendar()))
            locked.insert(rule.id);
    }
    return locked;
}

bool AppUsageTracker::startBreakForSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    // Expired blocks are gone by now, so a break cannot be started on a block the prologue has
    // just removed.
    const Decision<SessionBlock> decision = decideSessionBlockBreak(sessionBlocks(), id, now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    commitSessionBlock(decision.value(), now, true);
    return true;
}

bool AppUsageTracker::startBreakForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    const int dayStartHour = m_day.startHour();
    // A new usage day gives usage-limit and always rules their breaks back before the allowance is judged.
    QList<RecurringBlock> reset = recurringBlocks();
    const bool didReset = resetDailyRecurringBreaksIfNeeded(reset, now, dayStartHour, calendar());
    // Stored before the decision reads the list again. A usage-limit rule that used both of its 2
    // breaks yesterday is therefore judged with them restored and can be given one today.
    if (didReset)
        m_rules.setRecurringBlocks(reset);
    runRuleOperationPrologue(now, RuleOperationPrologue::full);
    // The reset is a change of its own and is saved even if the break is then refused. It waits
    // for the prologue, so the save also covers what that settled.
    if (didReset)
        persistBlockingState();

    TodayUsage usage = todayUsage(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockBreak({.recurringBlocks = recurringBlocks(),
                                                                         .appGroups = appGroups(),
                                                                         .id = id,
                                                                         .now = now,
                                                                         .dayStartHour = dayStartHour,
                                                                         .calendar = calendar()},
                                                                        usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // Read from m_rules again and not taken from reset, which may predate an unlock that the
    // prologue applied.
    QList<RecurringBlock> blocks = recurringBlocks();
    replaceRecurringBlock(blocks, decision.value());
    m_rules.setRecurringBlocks(blocks);
    finishRuleOperation(now, true, true);
    return true;
}

// The decision has three outcomes: a refusal; acceptance without a block, which means there is
// nothing to change and returns true without a save of its own; and acceptance with a changed
// block, which is committed.
bool AppUsageTracker::requestStrictUnlockForSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::unlocksOnly);
    const Decision<std::optional<SessionBlock>> decision = decideSessionBlockStrictUnlock(
        sessionBlocks(), id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    if (!decision.value())
        return true;
    // Unlike a new duration or a break, an unlock request does not mark the time the automation
    // state was saved.
    commitSessionBlock(*decision.value(), now, false);
    return true;
}

// Has the same three outcomes as the request for a one-time block, but the decision also needs the
// calendar. The changed rule is stored here, as commitSessionBlock handles only one-time blocks.
bool AppUsageTracker::requestStrictUnlockForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    runRuleOperationPrologue(now, RuleOperationPrologue::unlocksOnly);
    const Decision<std::optional<RecurringBlock>> decision = decideRecurringBlockStrictUnlock(
        recurringBlocks(), id, now, calendar(), [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    if (!decision.value())
        return true;
    QList<RecurringBlock> blocks = recurringBlocks();
    replaceRecurringBlock(blocks, *decision.value());
    m_rules.setRecurringBlocks(blocks);
    finishRuleOperation(now, false, true);
    return true;
}

// A one-time block is judged from the block and the clock alone, so no usage is fetched, unlike
// for a recurring rule.
bool AppUsageTracker::isSessionBlockStrictLocked(const SessionBlock& block) const
{
    return vesper::isSessionBlockStrictLocked(block, now());
}

// An id that is not in the list counts as having no break.
bool AppUsageTracker::isBreakActiveForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(sessionBlocks(), id);
    return block && isBreakActive(*block, now());
}

// An unknown id gives 0, so a caller may ask about a block that has meanwhile been removed.
qint64 AppUsageTracker::remainingBreaksForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(sessionBlocks(), id);
    return block ? remainingBreaks(block->breakLimitCount, block->breaksUsedCount) : 0;
}

// Worked out in seconds from the stored end of the break and the clock, so the answer is current
// at each call; an unknown id gives 0.
double AppUsageTracker::remainingBreakTimeForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(sessionBlocks(), id);
    return block ? remainingBreakTime(block->activeBreakUntil, now()) : 0;
}

// Looks the rule up and then uses the judgement that takes usage into account. An unknown id gives
// false before any usage is fetched.
bool AppUsageTracker::isBreakActiveForRecurringBlock(const QUuid& id)
{
    const RecurringBlock* rule = findRecurringBlock(recurringBlocks(), id);
    return rule && isRecurringBreakActive(*rule, now());
}

// Works from the stored count as it stands. It does not run the daily reset that
// startBreakForRecurringBlock performs first.
qint64 AppUsageTracker::remainingBreaksForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(recurringBlocks(), id);
    return rule ? remainingBreaks(rule->breakLimitCount, rule->breaksUsedCount) : 0;
}

// Looks only at the stored end of the break and not at whether the rule is in force, so
// isBreakActiveForRecurringBlock is the one to ask whether a break is running.
double AppUsageTracker::remainingBreakTimeForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(recurringBlocks(), id);
    return rule ? remainingBreakTime(rule->activeBreakUntil, now()) : 0;
}

void AppUsageTracker::recordRecommendationOutcome(const QUuid& id, DailyRecommendationRecord::Outcome outcome)
{
    std::optional<QList<DailyRecommendationRecord>> records =
        recordingRecommendationOutcome(dailyRecommendationRecords(), id, outcome, now());
    // No list means there is no outcome to record, so nothing is stored or saved.
    if (!records)
        return;
    m_rules.setDailyRecommendationRecords(std::move(*records));
    // Saved directly and not through finishRuleOperation: no rule changed, so the active blocks
    // need no refresh.
    persistBlockingState();
}

// Replaces the previous event, as only the latest is kept. A message that yields no event leaves
// the previous one in place, and nothing is saved here.
void AppUsageTracker::recordAgentContextEvent(const QString& message)
{
    if (std::optional<AgentContextEvent> event = makeAgentContextEvent(message, QUuid::createUuid(), now()))
        m_rules.setLatestAgentContextEvent(std::move(event));
}

QList<BlockSuggestion> AppUsageTracker::weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration)
{
    const Date now = this->now();
    // A rolling period that ends now, not a calendar week. The same instant closes the period and
    // measures the session still open.
    const DateInterval period{now - kWeeklySuggestionPeriod, now};
    return vesper::weeklyBlockSuggestions(m_sessions.targetUsageIncludingActive(period, now), maximumCount,
                                          minimumDuration, appBundleIdentifier());
}

// Keeps the first total for each bundle identifier and skips later ones, so the result follows the
// order of the totals, and the name shown comes from the first.
QList<GroupAppTarget> AppUsageTracker::applicationsSeenInUse()
{
    const Date now = this->now();
    QList<GroupAppTarget> applications;
    QSet<QString> seen;
    const std::optional<QString> own = appBundleIdentifier();
    for (const TargetUsageTotal& total : m_sessions.targetUsageIncludingActive({Date::distantPast(), now}, now)) {
        // A group target needs an identifier, so totals without one are skipped. The application
        // itself can only be left out when its own identifier is known.
        if (total.bundleIdentifier.isEmpty() || (own && total.bundleIdentifier == *own) ||
            seen.contains(total.bundleIdentifier))
            continue;
        seen.insert(total.bundleIdentifier);
        // A total without a name is listed under its identifier: an empty appName with
        // org.example.editor gives a target named org.example.editor.
        applications.append({total.appName.isEmpty() ? total.bundleIdentifier : total.appName, total.bundleIdentifier});
    }
    return applications;
}

} // namespace vesper
